// The directive check over the program's annotation statements as written.
#include "verifier/directives.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "assertion/schema.h"
#include "compiler/annotations/annotation_arguments.h"
#include "compiler/annotations/annotation_messages.h"
#include "compiler/annotations/annotations.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/walk.h"
#include "support/suggestions.h"
#include "support/white_space.h"
#include "verifier/assertion_arguments.h"
#include "verifier/errors.h"
#include "verifier/undefined.h"

namespace quorvel::verifier {

std::string DirectiveError::text() const {
  return VerifyError{VerifyError::Directive{message}}.text();
}

}  // namespace quorvel::verifier

namespace quorvel::verifier::directives {
namespace {

using compiler::annotations::Argument;
using compiler::annotations::extract_string_literal;
using parser::Json;

// What the checks of one statement share: the program's predicates, their columns and the
// suggestions among them, each gathered at its first use (most programs have few annotations).
class Program {
 public:
  explicit Program(const std::vector<const Json*>& statements) : statements_(statements) {}

  [[nodiscard]] const NameSet& known() {
    if (!known_) known_ = undefined::defined_predicates(statements_);
    return *known_;
  }
  // The tables of the program's loops, which the loops write, as compile takes them.
  [[nodiscard]] const NameSet& loop_tables() {
    if (!loop_tables_) {
      loop_tables_.emplace();
      for (const Json* statement : statements_) {
        if (parser::head_predicate_name(*statement) != "@Iteration") continue;
        for (std::string& table : compiler::annotations::iteration_tables(*statement)) {
          loop_tables_->insert(std::move(table));
        }
      }
    }
    return *loop_tables_;
  }
  [[nodiscard]] const assertion::Schema& columns() {
    if (!columns_) columns_ = assertion::schema(statements_);
    return *columns_;
  }
  [[nodiscard]] bool accepts_subject(const std::string& name) {
    return known().contains(name) || loop_tables().contains(name) ||
           reserved::reserved_predicate_names().contains(name);
  }
  // The known name closest to `name`: the names are indexed once for every subject asked about.
  [[nodiscard]] std::optional<std::string> closest(const std::string& name) {
    if (!suggestions_) suggestions_.emplace(known());
    return suggestions_->closest(name);
  }

 private:
  const std::vector<const Json*>& statements_;
  std::optional<NameSet> known_;
  std::optional<NameSet> loop_tables_;
  std::optional<assertion::Schema> columns_;
  std::optional<support::Suggestions> suggestions_;
};

std::string heritage(const Json& expression) {
  const Json* text = expression.find(keys::kExpressionHeritage);
  return text != nullptr ? text->as_str() : std::string();
}

// The text of `text` with its white space removed.
std::string without_white_space(std::string_view text) {
  std::string joined;
  for (std::string_view word : support::white_space::split(text)) joined += word;
  return joined;
}

void check_dataset(const std::vector<Argument>& arguments, std::vector<DirectiveError>& errors) {
  if (arguments.empty()) return;
  const Json& value = *arguments.front().value;
  std::string name = extract_string_literal(value).value_or(heritage(value));
  if (!compiler::annotations::is_schema_name(name)) {
    errors.push_back({compiler::annotations::dataset_error(name)});
  }
}

void check_limit(const std::string& predicate, const std::vector<Argument>& arguments,
                 std::vector<DirectiveError>& errors) {
  std::optional<std::int64_t> limit = arguments.size() >= 2
                                          ? compiler::annotations::limit_number(*arguments[1].value)
                                          : std::nullopt;
  if (limit && *limit >= 0) return;
  errors.push_back({arguments.size() >= 2 && parser::is_count_past_range(*arguments[1].value)
                        ? compiler::annotations::limit_too_large_error(predicate)
                        : compiler::annotations::limit_error(predicate)});
}

void check_recursive(const std::string& predicate, const std::vector<Argument>& arguments,
                     std::vector<DirectiveError>& errors) {
  if (arguments.size() > 2) {
    errors.push_back({compiler::annotations::recursive_argument_count_error(predicate)});
    return;
  }
  if (arguments.size() < 2) return;
  const Json& depth = *arguments[1].value;
  std::optional<std::int64_t> steps = compiler::annotations::limit_number(depth);
  // ∞ is read as -1, as compile takes it.
  const std::string written = without_white_space(heritage(depth));
  if ((steps && *steps >= 1) || written == "-1" || written == "\u221e") return;
  errors.push_back({parser::is_count_past_range(depth)
                        ? compiler::annotations::recursive_depth_too_large_error(predicate)
                        : compiler::annotations::recursive_depth_error(predicate)});
}

void check_order_by(const std::string& predicate, const std::vector<Argument>& arguments,
                    Program& program, std::vector<DirectiveError>& errors) {
  const assertion::Schema& schema = program.columns();
  const auto columns = schema.find(predicate);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const Json& value = *arguments[i].value;
    std::optional<std::string> item = assertions::predicate_name(value);
    if (!item) item = extract_string_literal(value);
    if (!item) {
      errors.push_back({message("order_by_item_kind", {predicate})});
      continue;
    }
    if (std::optional<std::string> complaint = compiler::annotations::order_by_item_error(*item)) {
      errors.push_back({message("order_by_item", {predicate, *complaint})});
      continue;
    }
    const std::string_view column = support::white_space::split(*item).front();
    if (compiler::annotations::is_direction(column) || columns == schema.end()) continue;
    const std::vector<std::string>& names = columns->second;
    if (std::find(names.begin(), names.end(), column) != names.end()) continue;
    // A head that passes on a record has the columns of the rows it reads.
    if (std::find(names.begin(), names.end(), "*") != names.end()) continue;
    errors.push_back(
        {compiler::annotations::order_by_column_error(predicate, column, join(names, ", "))});
  }
}

void check_statement(const Json& statement, Program& program, std::vector<DirectiveError>& errors) {
  const Json& head = statement.at(keys::kHead);
  const std::string& name = head.at(keys::kPredicateName).as_str();
  if (name.starts_with("@")) {
    const std::vector<std::string> known = compiler::annotations::annotation_names();
    if (std::ranges::find(known, name) == known.end()) {
      const std::optional<std::string> close =
          support::closest_match(name, NameSet(known.begin(), known.end()));
      errors.push_back({"Unknown annotation '" + name + "'" +
                        (close ? message("did_you_mean", {*close}) : std::string())});
      return;
    }
  }
  if (name == "@Assert") {
    const std::vector<Argument> arguments = compiler::annotations::field_values(head);
    std::optional<std::string> subject =
        arguments.empty() ? std::nullopt : assertions::predicate_name(*arguments.front().value);
    if (subject && !program.accepts_subject(*subject)) {
      const std::optional<std::string> close = program.closest(*subject);
      errors.push_back({compiler::annotations::undefined_subject_error(name, *subject) +
                        (close ? message("did_you_mean", {*close}) : std::string())});
    }
    return;
  }
  if (name == "@AttachDatabase") {
    errors.push_back({compiler::annotations::attach_database_error()});
    return;
  }
  if (name == "@NoInject" || name == "@Iteration") {
    // Compile reads the first argument written, named or not.
    const std::vector<Argument> arguments = compiler::annotations::field_values(head);
    const Json* first = arguments.empty() ? nullptr : arguments.front().value;
    if (first != nullptr && compiler::annotations::is_literal_of_no_predicate(*first)) {
      errors.push_back({compiler::annotations::predicate_symbol_error()});
    }
    return;
  }
  const bool has_subject =
      name == "@Ground" || name == "@Limit" || name == "@Recursive" || name == "@OrderBy";
  if (name != "@Dataset" && name != "@Engine" && !has_subject) return;
  const std::vector<Argument> arguments = compiler::annotations::field_values(head);
  if (name == "@Engine") {
    for (const Argument& setting : arguments) {
      if (setting.name == "0") continue;
      if (auto complaint = compiler::annotations::engine_setting_error(setting)) {
        errors.push_back({std::move(*complaint)});
      }
    }
    return;
  }
  if (name == "@Dataset") {
    check_dataset(arguments, errors);
    return;
  }
  if (name == "@Ground" && compiler::annotations::find_argument(arguments, "copy_to_file")) {
    errors.push_back({compiler::annotations::copy_to_file_error()});
  }
  std::optional<std::string> subject =
      arguments.empty() ? std::nullopt : assertions::predicate_name(*arguments.front().value);
  if (!subject) {
    errors.push_back({compiler::annotations::missing_subject_error(name)});
    return;
  }
  if (!program.accepts_subject(*subject)) {
    errors.push_back({compiler::annotations::undefined_subject_error(name, *subject)});
    // Compile judges the arguments of any predicate's annotations.
    if (name == "@Recursive") {
      check_recursive(*subject, arguments, errors);
      return;
    }
  }
  if (name == "@Ground") {
    const Json* table = compiler::annotations::find_argument(arguments, "1");
    if (table != nullptr && !compiler::annotations::extract_predicate_name(*table)) {
      errors.push_back({compiler::annotations::ground_table_error(*subject)});
    }
  }
  if (name == "@Limit") check_limit(*subject, arguments, errors);
  if (name == "@Recursive") check_recursive(*subject, arguments, errors);
  if (name == "@OrderBy") check_order_by(*subject, arguments, program, errors);
}

}  // namespace

void flags_read(const Json& node, NameSet& flags) {
  parser::walk_objects(node, [&flags](const Json& current) {
    const Json* call = current.find(keys::kCall);
    if (call == nullptr || !call->is_object()) return;
    const Json* function = call->find(keys::kPredicateName);
    if (function == nullptr || !function->is_str() || function->as_str() != "FlagValue") return;
    std::vector<Argument> arguments = compiler::annotations::field_values(*call);
    if (arguments.empty()) return;
    if (std::optional<std::string> flag = extract_string_literal(*arguments.front().value)) {
      flags.insert(std::move(*flag));
    }
  });
}

namespace {

// The predicates whose rules read each name, as an atom or a call.
std::map<std::string, std::set<std::string>, std::less<>> readers_of(
    const std::vector<const Json*>& statements) {
  std::map<std::string, std::set<std::string>, std::less<>> readers;
  for (const Json* statement : statements) {
    const std::string& head = parser::head_predicate_name(*statement);
    const Json* body = statement->find(keys::kBody);
    if (head.starts_with("@") || body == nullptr) continue;
    parser::walk_objects(*body, [&](const Json& node) {
      for (const auto key : {keys::kPredicate, keys::kCall}) {
        const Json* atom = node.find(key);
        const Json* name =
            atom != nullptr && atom->is_object() ? atom->find(keys::kPredicateName) : nullptr;
        if (name != nullptr && name->is_str()) {
          readers[name->as_str()].insert(head);
        }
      }
      return parser::Walk::Descend;
    });
  }
  return readers;
}

// The loops compile refuses to plan: once a predicate reads a member of an iteration, the loop
// writes every member with a ground table and rules, and then needs a ground table for each member
// taking part, and for one without rules, a table of its own or one it can empty.
void loop_refusals(const std::vector<const Json*>& statements, Program& program,
                   std::vector<DirectiveError>& errors) {
  auto annotations = compiler::annotations::Annotations::extract(
      std::span<const Json* const>(statements.data(), statements.size()));
  if (!annotations) return;
  auto iterations = annotations->iterations();
  if (!iterations || iterations->empty()) return;  // a fault is reported above
  const NameSet& defined = program.known();
  const auto readers = readers_of(statements);
  auto written = [&](const std::string& member) {
    return defined.contains(member) && annotations->ground(member).has_value();
  };
  // A predicate of one plain rule is inlined into its readers; any other is read as a table,
  // which sets its iteration's loop going.
  std::map<std::string, std::size_t, std::less<>> rule_counts;
  NameSet distinct;
  for (const Json* statement : statements) {
    const std::string& head = parser::head_predicate_name(*statement);
    if (head.starts_with("@")) continue;
    ++rule_counts[head];
    if (statement->contains(keys::kDistinctDenoted)) distinct.insert(head);
  }
  auto read_as_table = [&](const std::string& member) {
    auto count = rule_counts.find(member);
    return count == rule_counts.end() || count->second != 1 || distinct.contains(member) ||
           !annotations->ok_injection(member);
  };
  for (const auto& [name, iteration] : *iterations) {
    // A member in a recursion is rewritten by unfolding, with tables of its own: judged there.
    auto in_recursion = [&readers](const std::string& member) {
      std::set<std::string_view> seen;
      std::vector<std::string_view> next{member};
      while (!next.empty()) {
        auto found = readers.find(next.back());
        next.pop_back();
        if (found == readers.end()) continue;
        for (const std::string& reader : found->second) {
          if (reader == member) return true;
          if (seen.insert(reader).second) next.push_back(reader);
        }
      }
      return false;
    };
    if (std::ranges::any_of(iteration.predicates, in_recursion)) continue;
    // The request of a predicate that reads a member as a table writes the loop: some member, or
    // table a semi-naive loop adds to, read so by another predicate, and some member with a table
    // to write.
    auto read = [&](const std::string& member) {
      auto found = readers.find(member);
      return found != readers.end() && read_as_table(member) &&
             std::ranges::any_of(found->second,
                                 [&](const std::string& reader) { return reader != member; });
    };
    if (!std::ranges::any_of(iteration.predicates, read) &&
        !std::ranges::any_of(iteration.accumulate, read)) {
      continue;
    }
    if (!std::ranges::any_of(iteration.predicates, written)) continue;
    const std::size_t count = iteration.accumulate.size();
    const std::size_t before = errors.size();
    for (std::size_t position = 0; position < compiler::annotations::members_taking_part(iteration);
         ++position) {
      const std::string& member = iteration.predicates[position];
      if (written(member)) continue;
      auto ground = annotations->ground(member);
      if (!ground) {
        errors.push_back({compiler::annotations::iteration_table_not_grounded(member).message});
        break;
      }
      // A member without rules: refused where another's table is its own, unless it is the
      // second step of a semi-naive loop, emptied in the table its rows are added to.
      if (count != 0 && position >= count && written(iteration.accumulate[position - count])) {
        continue;
      }
      std::optional<std::string> writer;
      for (const auto& other : defined) {
        auto other_ground = annotations->ground(other);
        if (other_ground && other_ground->table == ground->table && (!writer || other < *writer)) {
          writer = other;
        }
      }
      if (writer) {
        errors.push_back(
            {compiler::annotations::iteration_table_left_as_is(member, *writer).message});
        break;
      }
    }
    if (errors.size() > before) continue;
    // Two members whose statements write one table each wait for the other's.
    std::set<std::string> tables;
    for (const std::string& member : iteration.predicates) {
      if (written(member) && !tables.insert(annotations->ground(member)->table).second) {
        errors.push_back({compiler::annotations::iteration_cannot_loop(name).message});
        break;
      }
    }
  }
}

}  // namespace

std::vector<DirectiveError> check_directives(const std::vector<const Json*>& statements) {
  Program program(statements);
  NameSet defined_flags;
  NameSet read;
  for (const Json* statement : statements) {
    const Json& head = statement->at(keys::kHead);
    if (head.at(keys::kPredicateName).as_str() == "@DefineFlag") {
      std::vector<Argument> arguments = compiler::annotations::field_values(head);
      if (!arguments.empty()) {
        if (auto flag = extract_string_literal(*arguments.front().value)) {
          defined_flags.insert(std::move(*flag));
        }
      }
    }
    flags_read(*statement, read);
  }

  std::vector<DirectiveError> errors;
  for (const std::string& flag : read) {
    if (!defined_flags.contains(flag)) errors.push_back({message("undefined_flag", {flag})});
  }
  for (const Json* statement : statements) check_statement(*statement, program, errors);
  // The statements of one @Iteration name add up to one loop, as compile reads them: the later
  // argument of a name wins. Judged in byte order of the names, as compile judges them.
  std::map<std::string, compiler::annotations::Annotations::Entries> iterations;
  for (const Json* statement : statements) {
    const Json& head = statement->at(keys::kHead);
    if (head.at(keys::kPredicateName).as_str() != "@Iteration") continue;
    const std::vector<Argument> arguments = compiler::annotations::field_values(head);
    const Json* first = compiler::annotations::find_argument(arguments, "0");
    std::optional<std::string> loop =
        first != nullptr ? compiler::annotations::extract_predicate_name(*first) : std::nullopt;
    if (!loop) continue;
    auto& entries = iterations[*loop];
    for (const Argument& argument : arguments) {
      if (argument.name != "0") entries.insert_or_assign(argument.name, *argument.value);
    }
  }
  for (const auto& [_, entries] : iterations) {
    if (auto complaint = compiler::annotations::iteration_error(entries)) {
      errors.push_back({std::move(*complaint)});
    }
  }
  loop_refusals(statements, program, errors);
  return errors;
}

}  // namespace quorvel::verifier::directives
