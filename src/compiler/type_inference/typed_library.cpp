// Typing a program beside its library typed alone. The two share no node when the program defines
// nothing the library names and calls none of its relational predicates: the library's calls then
// take instances after all of the program's, its rules later numbers, so every constraint of
// the library is solved, pass by pass, as it is alone. Only the merge of a library predicate's
// column types interleaves the program's calls with the library's own nodes.
#include "compiler/type_inference/typed_library.h"

#include <string_view>
#include <utility>

#include "compiler/type_inference/builder.h"

namespace quorvel::compiler::type_inference {
namespace {

using parser::Json;

// The "_IfNode{n}" variables are numbered across rules, so a library's would be named apart
// after a program's.
bool numbers_implications(const std::vector<VariableTypes>& rule_variables) {
  for (const VariableTypes& variables : rule_variables) {
    for (const auto& [name, _] : variables) {
      if (name.starts_with("_IfNode")) return true;
    }
  }
  return false;
}

bool shares_no_node(const TypesGraphs& graphs, const TypedLibrary& library) {
  for (const auto& [predicate, graph] : graphs) {
    if (library.mentioned.contains(predicate)) return false;
    if (library.relational.empty()) continue;
    for (const Edge& edge : graph.edges()) {
      for (const Expression* node : {&edge.left, &edge.right}) {
        const auto* column = node->as<Expression::PredicateAddressing>();
        if (column != nullptr && library.relational.contains(column->predicate)) return false;
      }
    }
  }
  return true;
}

// A node of a column of a library predicate that the program calls.
struct CalledNode {
  const std::string* graph;
  const Expression::PredicateAddressing* column;
};

// The column types of a library predicate: its nodes in the program's calls and in the library,
// merged in the order of the graphs that hold them, as solving both together visits them.
ColumnTypes merged_columns(const std::vector<CalledNode>& called,
                           const std::vector<TypedLibrary::ColumnNode>& own) {
  ColumnTypes columns;
  auto call = called.begin();
  auto node = own.begin();
  while (call != called.end() || node != own.end()) {
    // The program and the library define no predicate in common: no graph is on both sides.
    if (call == called.end() || (node != own.end() && node->graph < *call->graph)) {
      merge_column(columns, node->field, node->type);
      ++node;
    } else {
      merge_column(columns, call->column->field, call->column->type);
      ++call;
    }
  }
  return columns;
}

PredicateTypes program_predicate_types(std::span<const Json* const> program,
                                       const TypeInference& inference,
                                       const TypedLibrary& library) {
  PredicateTypes inferred;
  std::map<std::string_view, std::vector<CalledNode>> library_calls;
  for (const auto& [graph, edge] : inference.edges()) {
    for (const Expression* node : {&edge.left, &edge.right}) {
      const auto* column = node->as<Expression::PredicateAddressing>();
      if (column == nullptr) continue;
      if (library.columns.contains(column->predicate)) {
        library_calls[column->predicate].push_back({&graph, column});
        continue;
      }
      auto columns = inferred.find(column->predicate);
      if (columns == inferred.end()) columns = inferred.try_emplace(column->predicate).first;
      merge_column(columns->second, column->field, column->type);
    }
  }
  PredicateTypes types = defined_predicate_types(program, inferred);
  for (const auto& [predicate, nodes] : library.columns) {
    auto called = library_calls.find(predicate);
    if (called != library_calls.end()) {
      types.try_emplace(predicate, merged_columns(called->second, nodes));
    } else if (auto alone = library.predicates.find(predicate); alone != library.predicates.end()) {
      types.try_emplace(predicate, alone->second);
    }
  }
  return types;
}

}  // namespace

std::shared_ptr<const TypedLibrary> type_library(std::span<const Json* const> rules) {
  auto library = std::make_shared<TypedLibrary>();
  library->rule_count = rules.size();
  TypesGraphBuilder builder;
  TypesGraphs graphs = builder.run_rules(rules);
  for (const auto& [predicate, graph] : graphs) {
    library->mentioned.insert(predicate);
    library->columns.try_emplace(predicate);
    if (is_relational(predicate, graph)) library->relational.insert(predicate);
  }
  TypeInference inference(std::move(graphs));
  if (!inference.infer() || inference.growth().stopped) return library;

  for (const auto& [graph, edge] : inference.edges()) {
    for (const Expression* node : {&edge.left, &edge.right}) {
      const auto* column = node->as<Expression::PredicateAddressing>();
      if (column == nullptr) continue;
      library->mentioned.insert(column->predicate);
      auto nodes = library->columns.find(column->predicate);
      if (nodes != library->columns.end()) {
        nodes->second.push_back({graph, column->field, column->type});
      }
    }
  }
  library->predicates = defined_predicate_types(rules, inference.all_predicate_types());
  const std::vector<std::size_t>& positions = builder.rule_positions();
  std::vector<VariableTypes> numbered = inference.rule_variable_types(positions.size());
  library->rule_variables.resize(rules.size());
  for (std::size_t n = 0; n < positions.size(); ++n) {
    library->rule_variables[positions[n]] = std::move(numbered[n]);
  }
  if (numbers_implications(library->rule_variables)) return library;
  library->growth = inference.growth();
  library->usable = true;
  return library;
}

std::expected<ProgramTypes, TypeInferenceError> infer_program_types(
    std::span<const Json* const> rules, const TypedLibrary& library) {
  if (!library.usable || rules.size() < library.rule_count) return infer_program_types(rules);
  const std::span<const Json* const> program = rules.first(rules.size() - library.rule_count);
  TypesGraphBuilder builder;
  TypesGraphs graphs = builder.run_rules(program);
  if (!shares_no_node(graphs, library)) return infer_program_types(rules);
  TypeInference inference(std::move(graphs), library.growth);
  auto solved = inference.infer();
  // Where solving together might have stopped, it might have stopped in the library's midst.
  if (inference.growth().stopped) return infer_program_types(rules);
  if (!solved) return std::unexpected(std::move(solved.error()));

  ProgramTypes types;
  types.predicates = program_predicate_types(program, inference, library);
  const std::vector<std::size_t>& positions = builder.rule_positions();
  std::vector<VariableTypes> numbered = inference.rule_variable_types(positions.size());
  types.rule_variables.resize(rules.size());
  for (std::size_t n = 0; n < positions.size(); ++n) {
    types.rule_variables[positions[n]] = std::move(numbered[n]);
  }
  std::ranges::copy(library.rule_variables, types.rule_variables.begin() + program.size());
  return types;
}

}  // namespace quorvel::compiler::type_inference
