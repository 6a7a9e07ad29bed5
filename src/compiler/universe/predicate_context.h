// `Pemora`: the context of one request for a predicate, which its tables are recorded in while
// they are written, and which the plan is made from after.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/annotations/annotations.h"
#include "compiler/annotations/iteration_def.h"
#include "compiler/compile_error.h"
#include "support/name_set.h"

namespace quorvel::compiler::universe {

// Name to text, in byte order; looked up by a std::string_view without a copy.
using TextMap = std::map<std::string, std::string, std::less<>>;
using support::NameSet;

// What one request for a predicate records while its tables are written.
struct Pemora {
  // Creation statements of ground tables, each followed by its comment, in the order made.
  std::vector<std::string> plan_statements;
  // Predicate to the name the SQL reads it under: its WITH alias or its ground table.
  TextMap table_names;
  // WITH alias to the predicate's SQL.
  TextMap with_bodies;
  // Scope to the WITH predicates its statement needs, each after those it reads.
  std::map<std::string, std::vector<std::string>, std::less<>> with_dependencies;
  std::map<std::string, NameSet, std::less<>> replayed;
  // (ground predicate or database table, scope) of every read.
  std::vector<std::pair<std::string, std::string>> ground_reads;
  std::vector<std::pair<std::string, std::string>> table_reads;
  TextMap ground_statements;
  std::string preamble;
  // The scope stack: the requested predicate, then ground predicates being written.
  std::vector<std::string> scopes;
  annotations::Annotations annotations;
  std::map<std::string, annotations::IterationDef, std::less<>> iterations;
  // Why a member of an iteration that the request reads could not be written: the plan cannot
  // loop without it.
  std::map<std::string, CompileError, std::less<>> iteration_errors;
  // Predicates that a rule reads as tables to stay under the engine's limits: on an engine that
  // writes WITH tables into their readers, their WITH tables are MATERIALIZED.
  NameSet materialized;
  // Predicates that a rule reads as tables to join fewer than its engine orders quickly: their
  // WITH tables are MATERIALIZED on every engine, as one written into its reader would have its
  // joins ordered with the reader's again.
  NameSet joined_apart;

  [[nodiscard]] std::string scope() const { return scopes.empty() ? std::string() : scopes.back(); }
};

}  // namespace quorvel::compiler::universe
