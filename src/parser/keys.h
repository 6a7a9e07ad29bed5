// The names of the syntax tree's object keys, in one place: every stage reads and writes the tree
// through these, so a misspelt key is a compile error instead of a lookup that finds nothing.
#pragma once

#include <string_view>

namespace quorvel::parser::keys {

// The program object.
inline constexpr std::string_view kRule = "rule";
inline constexpr std::string_view kImportedPredicates = "imported_predicates";
inline constexpr std::string_view kPredicatesPrefix = "predicates_prefix";
inline constexpr std::string_view kFileName = "file_name";
inline constexpr std::string_view kPredicateNames = "predicate_names";
inline constexpr std::string_view kFrontMatter = "front_matter";
inline constexpr std::string_view kName = "name";                // of the front matter
inline constexpr std::string_view kDescription = "description";  // of the front matter
// An import record.
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kSynonym = "synonym";

// A rule: its head call, body and denotations, and the text it was parsed from.
inline constexpr std::string_view kHead = "head";
inline constexpr std::string_view kBody = "body";
inline constexpr std::string_view kFullText = "full_text";
inline constexpr std::string_view kStatementSource = "statement_source";
inline constexpr std::string_view kDistinctDenoted = "distinct_denoted";
inline constexpr std::string_view kCouldbeDenoted = "couldbe_denoted";
inline constexpr std::string_view kCantbeDenoted = "cantbe_denoted";
inline constexpr std::string_view kShouldbeDenoted = "shouldbe_denoted";
inline constexpr std::string_view kLimitDenoted = "limit_denoted";
inline constexpr std::string_view kOrderbyDenoted = "orderby_denoted";

// Calls and records: a predicate or function named, its record of fields.
inline constexpr std::string_view kPredicateName = "predicate_name";
inline constexpr std::string_view kRecord = "record";
inline constexpr std::string_view kFieldValue = "field_value";
inline constexpr std::string_view kField = "field";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kExcept = "except";
inline constexpr std::string_view kAggregation = "aggregation";
inline constexpr std::string_view kOperator = "operator";
inline constexpr std::string_view kArgument = "argument";
inline constexpr std::string_view kExpressionHeritage = "expression_heritage";

// Propositions.
inline constexpr std::string_view kConjunction = "conjunction";
inline constexpr std::string_view kConjunct = "conjunct";
inline constexpr std::string_view kDisjunction = "disjunction";
inline constexpr std::string_view kDisjunct = "disjunct";
inline constexpr std::string_view kPredicate = "predicate";
inline constexpr std::string_view kUnification = "unification";
inline constexpr std::string_view kLeftHandSide = "left_hand_side";
inline constexpr std::string_view kRightHandSide = "right_hand_side";
inline constexpr std::string_view kInclusion = "inclusion";
inline constexpr std::string_view kList = "list";
inline constexpr std::string_view kElement = "element";

// Expressions.
inline constexpr std::string_view kExpression = "expression";
inline constexpr std::string_view kCall = "call";
inline constexpr std::string_view kVariable = "variable";
inline constexpr std::string_view kVarName = "var_name";
inline constexpr std::string_view kSubscript = "subscript";
inline constexpr std::string_view kCombine = "combine";
inline constexpr std::string_view kImplication = "implication";
inline constexpr std::string_view kIfThen = "if_then";
inline constexpr std::string_view kCondition = "condition";
inline constexpr std::string_view kConsequence = "consequence";
inline constexpr std::string_view kOtherwise = "otherwise";

// Literals: each kind under its "the_" key, holding its text under its own.
inline constexpr std::string_view kLiteral = "literal";
inline constexpr std::string_view kTheNumber = "the_number";
inline constexpr std::string_view kNumber = "number";
inline constexpr std::string_view kTheString = "the_string";
inline constexpr std::string_view kTheBool = "the_bool";
inline constexpr std::string_view kBool = "bool";
inline constexpr std::string_view kTheNull = "the_null";
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kTheList = "the_list";
inline constexpr std::string_view kTheRecord = "the_record";
inline constexpr std::string_view kTheSymbol = "the_symbol";
inline constexpr std::string_view kSymbol = "symbol";
inline constexpr std::string_view kThePredicate = "the_predicate";

// Read by later stages but never written by the parser: a node's source bounds, its type, and
// the satellites of a rule.
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kStop = "stop";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kSatellites = "satellites";
// Written by the driver in place of a table that only filters a rule's rows: the rule whose rows
// are tested for existence (EXISTS).
inline constexpr std::string_view kSemiJoin = "semi_join";
// Beside `kSemiJoin`, where the test is a list unnested rather than a condition: the list holds
// one element for each distinct row of the rule that the row around meets.
inline constexpr std::string_view kSemiJoinMatches = "semi_join_matches";
// Beside `kSemiJoinMatches`, where the list is written only where two rows of the rule may equal
// one value: the rule tested for existence in its place, and the rule of all its rows, whose
// values say whether two may.
inline constexpr std::string_view kSemiJoinTest = "semi_join_test";
inline constexpr std::string_view kSemiJoinValues = "semi_join_values";
// Beside `kSemiJoinMatches`, where the rows are read only where the values the rule gives them
// may make two of them equal one (`Dialect::gated_rows_phrase`): those values, in the order of
// the predicate's columns they are compared with.
inline constexpr std::string_view kSemiJoinGate = "semi_join_gate";

// Written by rule finalization on a call of `in` that a join of the rule already implies: the
// condition need only hold wherever the join does, to give the engine the column's estimate.
inline constexpr std::string_view kImpliedFilter = "implied_filter";

// Written by rule extraction on a row read with `..rest except`: the fields left out and the
// table read.
inline constexpr std::string_view kExceptFields = "__except_fields";
inline constexpr std::string_view kExceptTable = "__except_table";

// Every key above, for the tree's table of known keys (their texts are stored once, not per node).
inline constexpr std::string_view kAll[] = {
    kRule,
    kImportedPredicates,
    kPredicatesPrefix,
    kFileName,
    kPredicateNames,
    kFrontMatter,
    kName,
    kDescription,
    kFile,
    kSynonym,
    kHead,
    kBody,
    kFullText,
    kStatementSource,
    kDistinctDenoted,
    kCouldbeDenoted,
    kCantbeDenoted,
    kShouldbeDenoted,
    kLimitDenoted,
    kOrderbyDenoted,
    kPredicateName,
    kRecord,
    kFieldValue,
    kField,
    kValue,
    kExcept,
    kAggregation,
    kOperator,
    kArgument,
    kExpressionHeritage,
    kConjunction,
    kConjunct,
    kDisjunction,
    kDisjunct,
    kPredicate,
    kUnification,
    kLeftHandSide,
    kRightHandSide,
    kInclusion,
    kList,
    kElement,
    kExpression,
    kCall,
    kVariable,
    kVarName,
    kSubscript,
    kCombine,
    kImplication,
    kIfThen,
    kCondition,
    kConsequence,
    kOtherwise,
    kLiteral,
    kTheNumber,
    kNumber,
    kTheString,
    kTheBool,
    kBool,
    kTheNull,
    kNull,
    kTheList,
    kTheRecord,
    kTheSymbol,
    kSymbol,
    kThePredicate,
    kStart,
    kStop,
    kType,
    kSatellites,
    kSemiJoin,
    kSemiJoinMatches,
    kSemiJoinTest,
    kSemiJoinValues,
    kSemiJoinGate,
    kImpliedFilter,
    kExceptFields,
    kExceptTable,
};

}  // namespace quorvel::parser::keys

namespace quorvel {
// Every subsystem reads the tree: `keys::kHead` from any namespace of the project.
namespace keys = parser::keys;
}  // namespace quorvel
