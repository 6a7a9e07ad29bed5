// The arity and column check: heads of one predicate agree on their number of fields and name no
// column twice, and every call in a body fits the shape that the predicate's heads give it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "parser/json.h"
#include "support/name_set.h"

namespace quorvel::verifier {

struct ArityError {
  struct InconsistentArity {
    std::string predicate;
    std::size_t first = 0;
    std::size_t second = 0;
  };
  struct ArityMismatch {
    std::string predicate;
    std::size_t expected = 0;
    std::size_t got = 0;
  };
  struct DuplicateColumn {
    std::string predicate;
    std::string column;
  };
  struct UnknownColumn {
    std::string predicate;
    std::string column;
  };
  // Heads of as many fields that name other columns: a union of their rules has no one row.
  struct DifferentColumns {
    std::string predicate;
    std::vector<std::string> first;
    std::vector<std::string> second;
  };

  // A call of a predicate as a value, when its rules define no value column.
  struct ValueOfTable {
    std::string predicate;
    std::vector<std::string> columns;  // the first head's
  };

  // A call of a function (a predicate with a value column) that gives an argument its heads do
  // not take: a name, or "col{}" of a position past theirs.
  struct MissingArgument {
    std::string predicate;
    std::string column;
  };

  // A call of a function of its arguments that is read as a table: it has several rules, or
  // @NoInject, so it is not written where it is called.
  struct FunctionReadAsTable {
    std::string predicate;
  };

  // A call of a function of its arguments that leaves out an input: compile meets the input's
  // variable unbound.
  struct InputNotGiven {
    std::string predicate;
  };

  // Rules of one predicate of which some are distinct denoted and others not.
  struct MixedDistinct {
    std::string predicate;
  };

  std::variant<InconsistentArity, ArityMismatch, DuplicateColumn, UnknownColumn, DifferentColumns,
               ValueOfTable, MissingArgument, FunctionReadAsTable, MixedDistinct, InputNotGiven>
      value;

  // Whether compilation refuses the call as a value wherever it stands: a head, an inclusion.
  [[nodiscard]] bool of_value() const {
    return std::holds_alternative<ValueOfTable>(value) ||
           std::holds_alternative<MissingArgument>(value) ||
           std::holds_alternative<InputNotGiven>(value);
  }

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier

namespace quorvel::verifier::arity {

// What a head or a call says about its columns: the names of its named columns and how many
// positional arguments it has. A predicate's shape merges those of all its heads.
struct FieldShape {
  support::NameSet named;
  std::size_t positional = 0;
  // A rest field (..r): the rest of a row in a call; in a head, the columns of a record passed on,
  // which the heads do not tell.
  bool rest = false;
  // For a predicate: its first head's columns, in their order.
  std::vector<std::string> written;
  // For a function of its arguments: the columns of its inputs, which a call must give.
  std::vector<std::string> inputs;
};

using ShapeMap = std::map<std::string, FieldShape, std::less<>>;

[[nodiscard]] FieldShape field_shape(const parser::Json& head_or_call);

// Compares one call with its predicate's shape: a positional count that differs, then the named
// columns the predicate lacks, in byte order.
void check_call_shape(const std::string& predicate, const parser::Json& call,
                      const FieldShape& shape, std::vector<ArityError>& errors);

// Walk a rule body, respectively an expression, comparing every call of a predicate that has a
// shape. In a body conjunct the calls inside an atom's arguments come before the atom itself.
void collect_usage_errors(const parser::Json& body, const ShapeMap& shapes,
                          std::vector<ArityError>& errors);
void collect_expr_usage_errors(const parser::Json& expression, const ShapeMap& shapes,
                               std::vector<ArityError>& errors);

// The functions of their arguments (a value rule whose inputs no body binds) that a rule calls
// while they have several rules or a @NoInject: one error each, in the order of their first rule.
[[nodiscard]] std::vector<ArityError> check_function_reads(
    const std::vector<const parser::Json*>& statements);

// Head errors (duplicate columns, then inconsistent arities, rule by rule), then usage errors;
// then the calls as values of predicates without one in the arguments of `annotations` (the
// statements whose head name begins with "@").
[[nodiscard]] std::vector<ArityError> check_arity(
    const std::vector<const parser::Json*>& rules,
    const std::vector<const parser::Json*>& annotations = {});

}  // namespace quorvel::verifier::arity
