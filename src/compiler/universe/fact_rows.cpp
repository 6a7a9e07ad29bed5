// The first take of facts out of the statements, and the rows it keeps; the facts' return.
#include "compiler/universe/fact_rows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <unordered_set>

#include "compiler/functors/functors.h"
#include "compiler/functors/walkers.h"
#include "parser/keys.h"
#include "parser/readers.h"
#include "parser/rewrite.h"
#include "support/fault.h"
#include "support/try.h"

namespace quorvel::compiler::universe {

using parser::Json;
using support::NameSet;

char literal_class(const parser::FactLiteral& literal) {
  switch (literal.kind) {
    case parser::LiteralKind::Number:
      if (literal.value.find('.') != std::string_view::npos) return 'f';
      return literal.value.find_first_of("eE") != std::string_view::npos ? 'e' : 'i';
    case parser::LiteralKind::String: return 's';
    case parser::LiteralKind::Bool: return 'b';
    case parser::LiteralKind::Null: return 'n';
  }
  return '?';
}

bool is_plain_fact(const Json& statement) {
  if (statement.contains(keys::kBody)) return false;
  const Json& head = statement.at(keys::kHead);
  if (head.as_object().size() != 2) return false;
  const Json* record = head.find(keys::kRecord);
  return record != nullptr && functors::is_plain_record(*record);
}

namespace {

// The head fields of a plain fact as a rule passes them on: positions in order and names, none of
// them the value column or a rest; nothing for a head of another shape.
std::optional<std::vector<const Json*>> passed_fact_fields(const Json& fact) {
  std::vector<const Json*> keys;
  for (const Json& field :
       fact.at(keys::kHead).at(keys::kRecord).at(keys::kFieldValue).as_array()) {
    const Json& key = field.at(keys::kField);
    if (key.is_int() ? key.as_int() != static_cast<std::int64_t>(keys.size())
                     : !key.is_str() || key.as_str() == "*" || parser::is_value_column(key)) {
      return std::nullopt;
    }
    keys.push_back(&key);
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

// What one walk over the statements learns of a predicate's facts, and what the take decides.
struct StatedFacts {
  std::size_t count = 0;  // plain facts
  bool ruled = false;     // stated by a rule or a fact that is not plain
  bool separable = true;  // every plain fact passes the same fields on, and none is distinct
  std::optional<std::vector<Json>> fields;
  // Whether every plain fact reads as a row of `arity` literals, and the arity.
  bool rows = true;
  std::size_t arity = 0;
  std::size_t first_cells = 0;  // where the first fact's literals begin among the take's cells
  // The facts wait aside, or move to `facts_name` (read back by `bridge`); either way they may
  // be kept as rows in `kept_rows`.
  bool aside = false;
  std::string facts_name;
  std::optional<Json> bridge;
  FactRows* kept_rows = nullptr;
  std::size_t next_row = 0;   // the rows met so far by the walk that places the statements
  std::size_t next_tree = 0;  // the tree rows among them
};

// The rule that reads the facts of `predicate`, moved to `facts_name`, back as its own.
std::expected<Json, CompileError> facts_bridge(const std::string& predicate,
                                               const std::string& facts_name,
                                               const std::vector<Json>& fields) {
  std::string arguments;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) arguments += ", ";
    if (fields[i].is_str()) arguments += fields[i].as_str() + ": ";
    arguments += "v" + std::to_string(i);
  }
  QUORVEL_TRY(auto bridge, functors::parse_rules(predicate + "(" + arguments + ") :- " +
                                                 facts_name + "(" + arguments + ");"));
  if (bridge.size() != 1) support::fault("a rule reading facts back parsed as several");
  return std::move(bridge.front());
}

// A statement as the take sees it: a tree, or a plain fact still in its text (whose literals
// were read into the take's cells).
struct Entry {
  Json* tree = nullptr;
  parser::FactForm form = parser::FactForm::Plain;
  std::string_view text;
  std::size_t cells = 0;  // where its literals begin among the cells
  std::size_t arity = 0;
  StatedFacts* stated = nullptr;  // none for an annotation
  bool plain = false;
};

// The form of a plain fact's tree that reads as a row: its full text is a plain fact of the
// tree's own predicate. None for any other tree.
std::optional<parser::FactForm> row_form(const Json& fact, std::string_view name) {
  if (fact.contains(keys::kDistinctDenoted)) return std::nullopt;
  const Json* text = fact.find(keys::kFullText);
  if (text == nullptr || !text->is_str()) return std::nullopt;
  const parser::FactForm form = name.ends_with(parser::kAuxiliarySuffix)
                                    ? parser::FactForm::Auxiliary
                                    : parser::FactForm::Plain;
  if (!parser::reads_as_fact(form, text->as_str()) ||
      parser::deferred_fact_predicate(form, text->as_str()) != name) {
    return std::nullopt;
  }
  return form;
}

// So many kinds of rows stand in the rules as trees at most; a predicate of more stays trees.
constexpr std::size_t kMaxTreeRows = 64;

// One take of facts, in three walks over the statements in program order: what each
// predicate's facts are (`state`), which predicates' facts go aside, move or become rows
// (`choose`), and where each statement goes (`place`).
class FactTake {
 public:
  FactTake(Json::Array& statements, std::vector<DeferredRun> deferred,
           std::deque<std::string>& texts);

  void state(bool separate);
  // Whether any fact leaves its place (or is still in its text).
  std::expected<bool, CompileError> choose(NameSet* moved_to, FactTables* tables);
  std::vector<std::pair<std::size_t, Json>> place(Json::Array& statements);

 private:
  void add_runs_before(std::size_t position);
  void compare_fields(StatedFacts& facts, const Entry& entry) const;
  void gather_rows(FactTables& tables);

  std::vector<DeferredRun> deferred_;
  std::size_t next_run_ = 0;
  std::deque<std::string>& texts_;
  std::vector<Entry> entries_;
  std::vector<parser::FactLiteral> cells_;
  std::map<std::string, StatedFacts, std::less<>> stated_;
  NameSet not_aside_;  // the predicates an annotation names
};

FactTake::FactTake(Json::Array& statements, std::vector<DeferredRun> deferred,
                   std::deque<std::string>& texts)
    : deferred_(std::move(deferred)), texts_(texts) {
  entries_.reserve(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    add_runs_before(i);
    Entry entry;
    entry.tree = &statements[i];
    entries_.push_back(entry);
  }
  add_runs_before(statements.size());
}

void FactTake::add_runs_before(std::size_t position) {
  for (; next_run_ < deferred_.size() && deferred_[next_run_].position == position; ++next_run_) {
    const std::string& run = texts_.emplace_back(std::move(deferred_[next_run_].statements));
    parser::for_each_deferred_fact(run, [&](parser::FactForm form, std::string_view statement) {
      Entry entry;
      entry.form = form;
      entry.text = statement;
      entry.cells = cells_.size();
      entry.plain = true;
      parser::append_fact_literals(form, statement, cells_);
      entry.arity = cells_.size() - entry.cells;
      entries_.push_back(entry);
    });
  }
}

void FactTake::state(bool separate) {
  StatedFacts* last = nullptr;
  std::string last_name;
  std::string name;
  for (Entry& entry : entries_) {
    if (entry.tree != nullptr) {
      name = parser::head_predicate_name(*entry.tree);
    } else {
      name.assign(entry.text.substr(0, entry.text.find('(')));
      if (entry.form == parser::FactForm::Auxiliary) name += parser::kAuxiliarySuffix;
    }
    if (entry.tree != nullptr && name.starts_with('@')) {
      NameSet named = functors::extract_predicate_names(*entry.tree);
      not_aside_.merge(named);
      continue;
    }
    // Facts of one predicate mostly stand together: the last one found is asked first.
    if (last == nullptr || name != last_name) {
      last = &stated_[name];
      last_name = name;
    }
    entry.stated = last;
    if (entry.tree != nullptr) {
      if (!is_plain_fact(*entry.tree)) {
        last->ruled = true;
        if (entry.tree->contains(keys::kDistinctDenoted)) last->separable = false;
        continue;
      }
      entry.plain = true;
      if (auto form = row_form(*entry.tree, name)) {
        // Read as the facts in their text are, for the comparison of fields below.
        entry.form = *form;
        entry.text = entry.tree->at(keys::kFullText).as_str();
        entry.cells = cells_.size();
        parser::append_fact_literals(entry.form, entry.text, cells_);
        entry.arity = cells_.size() - entry.cells;
      } else {
        last->rows = false;
      }
    } else if (entry.form == parser::FactForm::Distinct) {
      last->rows = false;
    }
    if (last->count == 0) {
      last->arity = entry.arity;
      last->first_cells = entry.cells;
    }
    // Rows are of one arity and name their fields alike.
    if (entry.arity != last->arity || entry.arity == 0 ||
        !std::ranges::equal(std::span(cells_).subspan(entry.cells, entry.arity),
                            std::span(cells_).subspan(last->first_cells, entry.arity), {},
                            &parser::FactLiteral::field, &parser::FactLiteral::field)) {
      last->rows = false;
    }
    ++last->count;
    if (separate && last->separable) compare_fields(*last, entry);
  }
}

// Whether the fact passes on the fields the predicate's facts before it pass on.
void FactTake::compare_fields(StatedFacts& facts, const Entry& entry) const {
  if (entry.tree == nullptr) {
    // A fact in its text passes its fields on by position or by name, the value column aside.
    const std::span<const parser::FactLiteral> literals =
        std::span(cells_).subspan(entry.cells, entry.arity);
    auto key = [&literals](std::size_t i) {
      return literals[i].field.empty() ? Json(i) : Json(literals[i].field);
    };
    const auto positions = std::views::iota(std::size_t{0}, entry.arity);
    if (entry.form == parser::FactForm::Distinct || entry.arity == 0) {
      facts.separable = false;
    } else if (!facts.fields) {
      if (std::ranges::any_of(positions,
                              [&](std::size_t i) { return parser::is_value_column(key(i)); })) {
        facts.separable = false;
        return;
      }
      facts.fields.emplace();
      for (std::size_t i : positions) facts.fields->push_back(key(i));
    } else if (facts.fields->size() != entry.arity ||
               !std::ranges::all_of(positions,
                                    [&](std::size_t i) { return (*facts.fields)[i] == key(i); })) {
      facts.separable = false;
    }
    return;
  }
  if (entry.tree->contains(keys::kDistinctDenoted)) {
    facts.separable = false;
  } else if (auto fields = passed_fact_fields(*entry.tree); !fields) {
    facts.separable = false;
  } else if (!facts.fields) {
    facts.fields.emplace();
    for (const Json* key : *fields) facts.fields->push_back(*key);
  } else if (!std::ranges::equal(*facts.fields, *fields,
                                 [](const Json& a, const Json* b) { return a == *b; })) {
    facts.separable = false;
  }
}

std::expected<bool, CompileError> FactTake::choose(NameSet* moved_to, FactTables* tables) {
  bool any = !deferred_.empty();
  for (auto& [predicate, facts] : stated_) {
    if (facts.count <= kFactTableRows) continue;
    if (!facts.ruled && !not_aside_.contains(predicate)) {
      facts.aside = true;
    } else if (moved_to != nullptr && facts.ruled && facts.separable) {
      // Annotation names begin with "@": the only names to avoid are the predicates'.
      std::string facts_name = predicate + "_facts";
      for (int suffix = 2; stated_.contains(facts_name); ++suffix) {
        facts_name = predicate + "_facts" + std::to_string(suffix);
      }
      QUORVEL_TRY(facts.bridge, facts_bridge(predicate, facts_name, *facts.fields));
      moved_to->insert(facts_name);
      facts.facts_name = std::move(facts_name);
    } else {
      continue;
    }
    any = true;
    if (tables == nullptr || !facts.rows) continue;
    FactRows& rows = tables->predicates[facts.facts_name.empty() ? predicate : facts.facts_name];
    rows.arity = facts.arity;
    rows.cells.reserve(facts.count * facts.arity);
    rows.statements.reserve(facts.count);
    facts.kept_rows = &rows;
  }
  if (tables != nullptr) gather_rows(*tables);
  return any;
}

// Fills the rows of the predicates that keep theirs from their plain facts. The tree rows are
// the first row and each row whose kinds of literals no row before it has; a predicate whose
// rows would stand as more than kMaxTreeRows trees is left to trees.
void FactTake::gather_rows(FactTables& tables) {
  std::map<const StatedFacts*, std::unordered_set<std::string>> kinds;
  std::string kind;
  for (const Entry& entry : entries_) {
    if (entry.stated == nullptr || !entry.plain || entry.stated->kept_rows == nullptr) continue;
    FactRows& rows = *entry.stated->kept_rows;
    const std::size_t begin = rows.cells.size();
    if (entry.tree != nullptr) {
      // The tree's text moves with the tree: the row reads a copy of it.
      const std::string& text = texts_.emplace_back(entry.text);
      parser::append_fact_literals(entry.form, text, rows.cells);
      rows.statements.emplace_back(entry.form, text);
    } else {
      rows.cells.insert(rows.cells.end(), cells_.begin() + entry.cells,
                        cells_.begin() + entry.cells + entry.arity);
      rows.statements.emplace_back(entry.form, entry.text);
    }
    kind.clear();
    for (std::size_t at = begin; at < rows.cells.size(); ++at)
      kind += literal_class(rows.cells[at]);
    if (kinds[entry.stated].insert(kind).second) {
      rows.tree_rows.push_back(rows.statements.size() - 1);
    }
  }
  for (auto& [predicate, facts] : stated_) {
    if (facts.kept_rows == nullptr) continue;
    FactRows& rows = *facts.kept_rows;
    if (rows.tree_rows.size() > kMaxTreeRows) {
      tables.predicates.erase(facts.facts_name.empty() ? predicate : facts.facts_name);
      facts.kept_rows = nullptr;
    } else if (rows.tree_rows.size() == 1) {
      // Two trees at least: a predicate of one rule reads as one to be inlined.
      rows.tree_rows.push_back(1);
    }
  }
}

std::vector<std::pair<std::size_t, Json>> FactTake::place(Json::Array& statements) {
  std::vector<std::pair<std::size_t, Json>> taken;
  Json::Array kept;
  kept.reserve(statements.size());
  auto tree_of = [](Entry& entry) {
    return entry.tree != nullptr ? std::move(*entry.tree)
                                 : parser::deferred_fact_tree(entry.form, entry.text);
  };
  // Positions are those of the statements once every fact is back, the rules that read moved
  // facts included.
  for (Entry& entry : entries_) {
    StatedFacts* facts = entry.stated;
    const bool moved = facts != nullptr && entry.plain && !facts->facts_name.empty();
    if (facts == nullptr || !(facts->aside || moved)) {
      kept.push_back(tree_of(entry));
      continue;
    }
    if (moved && facts->bridge) {
      kept.push_back(std::move(*facts->bridge));
      facts->bridge.reset();
    }
    if (FactRows* rows = facts->kept_rows; rows != nullptr && entry.plain) {
      // Rows other than the tree rows leave the statements for good.
      const std::size_t row = facts->next_row++;
      if (facts->next_tree == rows->tree_rows.size() || rows->tree_rows[facts->next_tree] != row)
        continue;
      ++facts->next_tree;
    }
    Json fact = tree_of(entry);
    if (moved) fact.at_mut(keys::kHead).set(keys::kPredicateName, Json(facts->facts_name));
    taken.emplace_back(kept.size() + taken.size(), std::move(fact));
  }
  statements = std::move(kept);
  return taken;
}

}  // namespace

std::expected<std::vector<std::pair<std::size_t, Json>>, CompileError> take_fact_tables_aside(
    Json::Array& statements, NameSet* moved_to, std::vector<DeferredRun> deferred,
    FactTables* tables) {
  std::deque<std::string> own_texts;
  FactTake take(statements, std::move(deferred), tables != nullptr ? tables->texts : own_texts);
  take.state(moved_to != nullptr);
  QUORVEL_TRY(const bool any, take.choose(moved_to, tables));
  if (!any) return std::vector<std::pair<std::size_t, Json>>();
  return take.place(statements);
}

Json::Array put_facts_back(Json::Array statements,
                           std::vector<std::pair<std::size_t, Json>> taken) {
  if (taken.empty()) return statements;
  Json::Array merged;
  merged.reserve(statements.size() + taken.size());
  std::size_t next = 0;
  for (auto& [position, fact] : taken) {
    while (merged.size() < position) {
      if (next == statements.size()) support::fault("a statement kept in place is missing");
      merged.push_back(std::move(statements[next++]));
    }
    merged.push_back(std::move(fact));
  }
  for (; next < statements.size(); ++next) merged.push_back(std::move(statements[next]));
  return merged;
}

}  // namespace quorvel::compiler::universe
