// Writing the counterexample rules: one rule body per conjunction of the negated statement, with
// predicates used as values and sums bound by conjuncts of their own, and sub-formulas that
// cannot stand inside one body written as auxiliary predicates.
#include "assertion/translate.h"
#include "support/try.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "support/text.h"

namespace quorvel::assertion::translate {
namespace {

constexpr std::string_view kTolerance = "0.000000001";

std::string joined(const std::vector<std::string>& pieces) { return support::join(pieces, ", "); }

std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

TranslateError invalid(std::string message) {
  return {TranslateError::Invalid{std::move(message)}};
}
TranslateError unsupported(std::string detail) {
  return {TranslateError::Unsupported{std::move(detail)}};
}

// "c: c" for each variable, the head of a rule whose columns are variables of the same name.
std::string head_of(const std::vector<std::string>& variables, std::string_view if_none) {
  if (variables.empty()) return std::string(if_none);
  std::vector<std::string> pieces;
  for (const std::string& variable : variables) pieces.push_back(variable + ": " + variable);
  return joined(pieces);
}

bool is_numeric(const Expr& expr) {
  if (std::holds_alternative<Expr::Sum>(expr.node) ||
      std::holds_alternative<Expr::Neg>(expr.node)) {
    return true;
  }
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    return parse::is_arithmetic(binary->op);
  }
  const auto* number = std::get_if<Expr::Number>(&expr.node);
  return number != nullptr && number->text.find('.') != std::string::npos;
}

const std::string* variable_of(const Expr& expr) {
  const auto* variable = std::get_if<Expr::Var>(&expr.node);
  return variable != nullptr ? &variable->name : nullptr;
}

// A positive conjunct of a rule body. What it binds and uses tells which conjuncts can stand in a
// rule without the others.
struct Conjunct {
  std::string text;
  std::vector<std::string> binds;  // variables it holds as whole arguments
  std::vector<std::string> uses;   // variables of its other arguments: bound elsewhere
  bool total = false;              // the conjunct that reads a sum's total
};

// A condition "x == ..." that binds its variable once the variables on its other side are bound.
struct Equality {
  std::string variable;
  std::vector<std::string> others;  // the statement's variables on the other side
  std::vector<std::string> reads;   // the variables the other side's text reads
  std::size_t condition;            // its text among the body's conditions
};

// A sum with variables of the enclosing rule. Its rule has no row where it sums no row; the rule
// that gives those groups their 0 waits for the finished enclosing body, which binds them.
struct GroupedSum {
  std::string predicate;
  std::vector<std::string> outer;
};

// The body of one rule under construction: the conjuncts that bind, then the conditions.
struct Body {
  std::vector<Conjunct> relations;
  std::vector<std::string> conditions;
  std::vector<std::string> needed;  // variables that must end up bound
  std::vector<Equality> equalities;
  std::unordered_set<std::string> bound;  // only tested and extended: its order never shows
  std::vector<GroupedSum> sums;

  // An equality binds its variable once all the variables on its other side are bound.
  void close_equalities() {
    for (bool changed = true; changed;) {
      changed = false;
      for (const Equality& equality : equalities) {
        if (bound.contains(equality.variable)) continue;
        if (std::ranges::all_of(equality.others,
                                [&](const std::string& other) { return bound.contains(other); })) {
          bound.insert(equality.variable);
          changed = true;
        }
      }
    }
  }
};

// The text of an expression used as a value, and the variables it reads.
struct Term {
  std::string text;
  std::vector<std::string> variables;

  bool is_variable() const { return variables.size() == 1 && variables.front() == text; }
};

// What one conjunction gives: the parts of its rule body, or a variable nothing binds.
struct Emitted {
  std::vector<std::string> parts;
  std::optional<std::string> unbound;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

class Emitter {
 public:
  Emitter(const Schema& schema, std::string_view predicate)
      : schema_(schema), predicate_(predicate) {}

  std::vector<std::string> rules;  // auxiliary rules, in the order written

  // `shared`, when given, names the variables of a sub-formula that the enclosing rule binds:
  // they must not take their values from a reading of the sub-formula's own (see sub_formula),
  // and one that would is returned unbound, so that the caller seeds the rule instead.
  Result<Emitted> conjunct_seeded(const Conjunction& literals, const std::vector<std::string>& head,
                                  const Body& seed,
                                  const std::vector<std::string>* shared = nullptr) {
    if (++attempts_ > kMaxAttempts) {
      return std::unexpected(
          unsupported("its quantifiers nest too deeply: its rules would be written more than " +
                      std::to_string(kMaxAttempts) + " times"));
    }
    Body body = seed;
    body.needed.clear();
    body.sums.clear();
    std::vector<std::string> read_by_atoms;
    for (const Lit* literal : literals) {
      const auto* atom = std::get_if<Lit::Atom>(&literal->value);
      if (atom == nullptr || !atom->positive) continue;
      QUORVEL_TRY(Conjunct conjunct, relation(atom->predicate, atom->arguments, body));
      body.relations.push_back(std::move(conjunct));
      // A variable inside an argument (P (y - 1)) is read, not bound, by the atom.
      for (const Expr& argument : atom->arguments) {
        std::ranges::move(free_vars(argument), std::back_inserter(read_by_atoms));
      }
    }
    for (const Lit* literal : literals) {
      if (const auto* atom = std::get_if<Lit::Atom>(&literal->value)) {
        if (atom->positive) continue;
        if (auto failure = negated_atom(*atom, body)) return std::unexpected(std::move(*failure));
      } else if (const auto* compare = std::get_if<Lit::Compare>(&literal->value)) {
        if (auto failure = comparison(*compare, body)) return std::unexpected(std::move(*failure));
      } else {
        QUORVEL_TRY(std::optional<std::string> unbound,
                    sub_formula(std::get<Lit::NotExists>(literal->value), body));
        if (unbound) return Emitted{{}, std::move(unbound)};
      }
    }
    body.close_equalities();
    std::vector<std::string> needed = head;
    needed.insert(needed.end(), body.needed.begin(), body.needed.end());
    needed.insert(needed.end(), read_by_atoms.begin(), read_by_atoms.end());
    for (const std::string& variable : needed) {
      if (body.bound.contains(variable)) continue;
      const bool from_outside = shared != nullptr && contains(*shared, variable);
      if (!bind_by_domain(literals, variable, body, from_outside)) return Emitted{{}, variable};
    }
    if (std::optional<std::string> unbound = write_empty_groups(body, shared)) {
      return Emitted{{}, std::move(unbound)};
    }
    std::vector<std::string> parts;
    for (Conjunct& conjunct : body.relations) parts.push_back(std::move(conjunct.text));
    parts.insert(parts.end(), body.conditions.begin(), body.conditions.end());
    return Emitted{std::move(parts), std::nullopt};
  }

 private:
  const std::vector<std::string>& columns(const std::string& predicate) const {
    static const std::vector<std::string> kNone;
    auto found = schema_.find(predicate);
    return found != schema_.end() ? found->second : kNone;
  }

  std::string next_aux() { return std::string(predicate_) + "_" + std::to_string(++next_aux_); }
  std::string next_value() { return "s__" + std::to_string(++next_value_); }

  Result<Conjunct> relation(const std::string& predicate, const std::vector<Expr>& arguments,
                            Body& body) {
    const std::vector<std::string>& declared = columns(predicate);
    if (declared.size() != arguments.size()) {
      return std::unexpected(invalid("'" + predicate + "' has " + std::to_string(declared.size()) +
                                     " column" + plural(declared.size()) + " (" + joined(declared) +
                                     ") but is applied to " + std::to_string(arguments.size()) +
                                     " argument" + plural(arguments.size())));
    }
    return atom(predicate, declared, arguments, std::nullopt, body);
  }

  // "P(a: x, b: s__1)": each argument under its column, then the value variable under the next.
  Result<Conjunct> atom(const std::string& predicate, const std::vector<std::string>& declared,
                        const std::vector<Expr>& arguments, const std::optional<std::string>& value,
                        Body& body) {
    Conjunct conjunct;
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      QUORVEL_TRY(Term argument, term(arguments[i], body));
      pieces.push_back(declared[i] + ": " + argument.text);
      if (const std::string* variable = variable_of(arguments[i])) body.bound.insert(*variable);
      std::vector<std::string>& role = argument.is_variable() ? conjunct.binds : conjunct.uses;
      role.insert(role.end(), argument.variables.begin(), argument.variables.end());
    }
    if (value) {
      pieces.push_back(declared[arguments.size()] + ": " + *value);
      body.bound.insert(*value);
      conjunct.binds.push_back(*value);
    }
    conjunct.text = predicate + "(" + joined(pieces) + ")";
    return conjunct;
  }

  Result<Term> term(const Expr& expr, Body& body) {
    if (const std::string* variable = variable_of(expr)) return Term{*variable, {*variable}};
    if (const auto* number = std::get_if<Expr::Number>(&expr.node)) return Term{number->text, {}};
    if (const auto* string = std::get_if<Expr::String>(&expr.node)) {
      if (string->text.find_first_of("\"\n") != std::string::npos) {
        return std::unexpected(unsupported("string literals cannot hold quotes or line breaks"));
      }
      return Term{"\"" + string->text + "\"", {}};
    }
    if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
      QUORVEL_TRY(Term operand, term(*minus->operand, body));
      operand.text = "(-" + operand.text + ")";
      return operand;
    }
    const auto* binary = std::get_if<Expr::Binary>(&expr.node);
    if (binary != nullptr && parse::is_arithmetic(binary->op)) {
      static constexpr std::string_view kSymbols[] = {"+", "-", "*", "/"};
      QUORVEL_TRY(Term left, term(*binary->left, body));
      QUORVEL_TRY(Term right, term(*binary->right, body));
      const auto symbol = kSymbols[static_cast<int>(binary->op) - static_cast<int>(BinOp::Add)];
      left.text = "(" + left.text + " " + std::string(symbol) + " " + right.text + ")";
      left.variables.insert(left.variables.end(), right.variables.begin(), right.variables.end());
      return left;
    }
    if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) return value_of(*apply, body);
    if (const auto* sum = std::get_if<Expr::Sum>(&expr.node)) return sum_of(*sum, body);
    return std::unexpected(invalid("'" + show(expr) + "' is a formula, not a value"));
  }

  // A predicate used as a value: applied to all its columns but the last, which is the value.
  Result<Term> value_of(const Expr::Apply& apply, Body& body) {
    const std::vector<std::string>& declared = columns(apply.name);
    if (apply.arguments.size() + 1 != declared.size()) {
      const std::size_t expected = declared.empty() ? 0 : declared.size() - 1;
      std::vector<std::string> keys(declared.begin(), declared.begin() + expected);
      return std::unexpected(invalid("'" + apply.name +
                                     "' is used as a value: it must be applied to " +
                                     std::to_string(expected) + " argument" + plural(expected) +
                                     " (its columns but the last: " + joined(keys) + "), not " +
                                     std::to_string(apply.arguments.size())));
    }
    std::string value = next_value();
    QUORVEL_TRY(Conjunct conjunct, atom(apply.name, declared, apply.arguments, value, body));
    body.relations.push_back(std::move(conjunct));
    return Term{value, {value}};
  }

  // A sum becomes an auxiliary predicate that totals the summed term per combination of the
  // variables it shares with the enclosing rule. A sum of no rows is 0: a second rule adds 0 for
  // every combination the enclosing rule binds (write_empty_groups), or once for a sum that
  // shares nothing.
  Result<Term> sum_of(const Expr::Sum& sum, Body& body) {
    const std::string aux = next_aux();
    Body inner;
    QUORVEL_TRY(Term summed, term(*sum.body, inner));
    if (inner.relations.empty()) {
      return std::unexpected(unsupported("a sum ranges over no predicate"));
    }
    std::vector<std::string> outer;
    for (std::string& variable : free_vars(*sum.body)) {
      if (!contains(sum.variables, variable)) outer.push_back(std::move(variable));
    }
    std::vector<std::string> needed = sum.variables;
    needed.insert(needed.end(), outer.begin(), outer.end());
    for (const std::string& variable : needed) {
      if (!inner.bound.contains(variable)) {
        return std::unexpected(unsupported("variable '" + display(variable) +
                                           "' of a sum is not bound by a predicate"));
      }
    }
    // Sums inside this one take their empty groups from its rows.
    write_empty_groups(inner, nullptr);
    std::vector<std::string> pieces;
    for (const std::string& variable : outer) pieces.push_back(variable + ": " + variable);
    std::vector<std::string> head = pieces;
    head.push_back("total? += " + summed.text);
    std::vector<std::string> conjuncts;
    for (const Conjunct& conjunct : inner.relations) conjuncts.push_back(conjunct.text);
    rules.push_back(aux + "(" + joined(head) + ") distinct :- " + joined(conjuncts) + ";");
    if (outer.empty()) {
      rules.push_back(aux + "(total? += 0) distinct;");
    } else {
      body.sums.push_back({aux, outer});
    }
    std::string total = next_value();
    pieces.push_back("total: " + total);
    Conjunct reading{aux + "(" + joined(pieces) + ")", outer, {}, true};
    reading.binds.push_back(total);
    body.relations.push_back(std::move(reading));
    body.bound.insert(outer.begin(), outer.end());
    body.bound.insert(total);
    return Term{total, {total}};
  }

  // The rule that gives each empty group of a sum its 0: "P(o: o, total? += 0)" over the
  // conjuncts of the finished enclosing body that bind without any sum's total. Those bind every
  // combination of the outer variables that the enclosing rule binds, and perhaps more, which
  // its reading of the total never meets. Without them the sum's own rows are the groups there
  // are, unless the outer variable is one the enclosing rule of a sub-formula binds (`shared`):
  // that one is returned, so that the sub-formula's rule is seeded with the enclosing conjuncts.
  std::optional<std::string> write_empty_groups(Body& body,
                                                const std::vector<std::string>* shared) {
    for (const GroupedSum& sum : body.sums) {
      std::unordered_set<std::string> available;
      std::vector<bool> kept(body.relations.size(), false);
      std::vector<bool> kept_equality(body.equalities.size(), false);
      const auto all_available = [&](const std::vector<std::string>& variables) {
        return std::ranges::all_of(
            variables, [&](const std::string& variable) { return available.contains(variable); });
      };
      for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < body.relations.size(); ++i) {
          const Conjunct& conjunct = body.relations[i];
          if (kept[i] || conjunct.total || !all_available(conjunct.uses)) continue;
          kept[i] = changed = true;
          available.insert(conjunct.binds.begin(), conjunct.binds.end());
        }
        for (std::size_t i = 0; i < body.equalities.size(); ++i) {
          const Equality& equality = body.equalities[i];
          if (kept_equality[i] || !all_available(equality.reads)) continue;
          kept_equality[i] = changed = true;
          available.insert(equality.variable);
        }
      }
      auto missing = std::ranges::find_if(
          sum.outer, [&](const std::string& variable) { return !available.contains(variable); });
      if (missing != sum.outer.end()) {
        if (shared != nullptr && contains(*shared, *missing)) return *missing;
        continue;
      }
      std::vector<std::string> parts;
      for (std::size_t i = 0; i < body.relations.size(); ++i) {
        if (kept[i]) parts.push_back(body.relations[i].text);
      }
      // Both sides of "x == y" record it; it is written once.
      std::vector<std::size_t> written;
      for (std::size_t i = 0; i < body.equalities.size(); ++i) {
        const std::size_t condition = body.equalities[i].condition;
        if (!kept_equality[i] || std::ranges::find(written, condition) != written.end()) continue;
        written.push_back(condition);
        parts.push_back(body.conditions[condition]);
      }
      std::vector<std::string> head;
      for (const std::string& variable : sum.outer) head.push_back(variable + ": " + variable);
      head.push_back("total? += 0");
      rules.push_back(sum.predicate + "(" + joined(head) + ") distinct :- " + joined(parts) + ";");
    }
    return std::nullopt;
  }

  std::optional<TranslateError> negated_atom(const Lit::Atom& atom, Body& body) {
    Body fresh;
    Result<Conjunct> negated = relation(atom.predicate, atom.arguments, fresh);
    if (!negated) return std::move(negated.error());
    std::ranges::move(fresh.relations, std::back_inserter(body.relations));
    std::ranges::move(fresh.sums, std::back_inserter(body.sums));
    // Values and totals that the argument conjuncts bind are bound outside too; the negated
    // atom itself binds nothing.
    for (const std::string& name : fresh.bound) {
      if (name.size() > 2 && name.starts_with("s__")) body.bound.insert(name);
    }
    for (const Expr& argument : atom.arguments) {
      std::ranges::move(free_vars(argument), std::back_inserter(body.needed));
    }
    body.conditions.push_back("~" + negated->text);
    return std::nullopt;
  }

  std::optional<TranslateError> comparison(const Lit::Compare& compare, Body& body) {
    if (!parse::is_comparison(compare.op)) {
      return invalid("'" + show(compare.left) + "' is a value, not a formula");
    }
    Result<Term> left = term(compare.left, body);
    if (!left) return std::move(left.error());
    Result<Term> right = term(compare.right, body);
    if (!right) return std::move(right.error());
    std::vector<std::string> left_variables = free_vars(compare.left);
    std::vector<std::string> right_variables = free_vars(compare.right);
    body.needed.insert(body.needed.end(), left_variables.begin(), left_variables.end());
    body.needed.insert(body.needed.end(), right_variables.begin(), right_variables.end());
    const bool numeric = is_numeric(compare.left) || is_numeric(compare.right);
    const std::size_t index = body.conditions.size();
    if (compare.op == BinOp::Eq && !numeric) {
      if (const std::string* variable = variable_of(compare.left)) {
        body.equalities.push_back({*variable, right_variables, right->variables, index});
      }
      if (const std::string* variable = variable_of(compare.right)) {
        body.equalities.push_back({*variable, left_variables, left->variables, index});
      }
    }
    body.conditions.push_back(condition(compare.op, numeric, left->text, right->text));
    return std::nullopt;
  }

  static std::string condition(BinOp op, bool numeric, const std::string& left,
                               const std::string& right) {
    switch (op) {
      case BinOp::Eq:
        if (numeric) return "Abs(" + left + " - " + right + ") <= " + std::string(kTolerance);
        return left + " == " + right;
      case BinOp::Ne:
        if (numeric) return "Abs(" + left + " - " + right + ") > " + std::string(kTolerance);
        return left + " != " + right;
      case BinOp::Lt: return left + " < " + right;
      case BinOp::Le: return left + " <= " + right;
      case BinOp::Gt: return left + " > " + right;
      default: return left + " >= " + right;
    }
  }

  // A quantified sub-formula becomes an auxiliary predicate that the enclosing rule negates. A
  // rule of it that leaves a shared variable unbound is written again, seeded with the enclosing
  // conjuncts known so far, which bind it. So is one that would bind a shared variable by a
  // reading of its own where the enclosing rule has it: through a value deeper inside, whose
  // missing rows would drop the variable's rows and so turn the sub-formula's verdict, or as a
  // group of a sum, whose empty groups would be lost. A missing value then reads the same at
  // every depth: its comparison is false where it stands, as in the enclosing rule.
  Result<std::optional<std::string>> sub_formula(const Lit::NotExists& quantified, Body& body) {
    const std::string aux = next_aux();
    const std::string head = head_of(quantified.variables, "holds: 1");
    body.close_equalities();
    const Body outer_seed = body;
    QUORVEL_TRY(Dnf alternatives, dnf(*quantified.body));
    for (const Conjunction& conjunction : alternatives) {
      const std::size_t written = rules.size();
      const std::size_t aux_before = next_aux_;
      const std::size_t value_before = next_value_;
      Result<Emitted> emitted =
          conjunct_seeded(conjunction, quantified.variables, Body{}, &quantified.variables);
      if (emitted && emitted->unbound) {
        rules.resize(written);
        next_aux_ = aux_before;
        next_value_ = value_before;
        emitted = conjunct_seeded(conjunction, quantified.variables, outer_seed);
      }
      if (!emitted) return std::unexpected(std::move(emitted.error()));
      if (emitted->unbound) return std::move(emitted->unbound);
      if (emitted->parts.empty()) {
        return std::unexpected(unsupported("a quantifier ranges over no predicate"));
      }
      rules.push_back(aux + "(" + head + ") distinct :- " + joined(emitted->parts) + ";");
    }
    body.needed.insert(body.needed.end(), quantified.variables.begin(), quantified.variables.end());
    body.conditions.push_back("~" + aux + "(" + head + ")");
    return std::nullopt;
  }

  // Binds a needed variable through the first predicate column it is an argument of as a value.
  // A variable that must come from outside looks only at the literals of this rule: a value
  // inside a sub-formula is read there, under the sub-formula's negation.
  bool bind_by_domain(const Conjunction& literals, const std::string& variable, Body& body,
                      bool from_outside) {
    for (const Lit* literal : literals) {
      if (from_outside && std::holds_alternative<Lit::NotExists>(literal->value)) continue;
      if (auto domain = domain_of(*literal, variable, schema_)) {
        body.relations.push_back(
            {domain->first + "(" + domain->second + ": " + variable + ")", {variable}, {}, false});
        body.bound.insert(variable);
        body.close_equalities();
        return true;
      }
    }
    return false;
  }

  // Every sub-formula that shares a variable with its enclosing rule is written twice, and so
  // is everything nested in it: the attempts double with each level of such nesting.
  static constexpr std::size_t kMaxAttempts = 1 << 16;

  const Schema& schema_;
  std::string_view predicate_;
  std::size_t next_aux_ = 0;
  std::size_t next_value_ = 0;
  std::size_t attempts_ = 0;
};

}  // namespace

std::string display(std::string_view rule_variable) { return statement_name(rule_variable); }

std::string show(const Expr& expr) {
  if (std::holds_alternative<Expr::Forall>(expr.node)) return "\u2200 ...";
  if (std::holds_alternative<Expr::Exists>(expr.node)) return "\u2203 ...";
  if (std::holds_alternative<Expr::Sum>(expr.node)) return "\u2211 ...";
  if (std::holds_alternative<Expr::Not>(expr.node)) return "\u00ac ...";
  if (std::holds_alternative<Expr::Neg>(expr.node)) return "- ...";
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    if (parse::is_comparison(binary->op)) return "a comparison";
    if (parse::is_connective(binary->op)) return "a compound formula";
    return "an arithmetic expression";
  }
  if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
    return apply->arguments.empty() ? apply->name : apply->name + " ...";
  }
  if (const auto* variable = std::get_if<Expr::Var>(&expr.node)) return display(variable->name);
  if (const auto* number = std::get_if<Expr::Number>(&expr.node)) return number->text;
  return "\"" + std::get<Expr::String>(expr.node).text + "\"";
}

Result<Translation> translate(const Expr& statement, const Schema& schema,
                              std::string_view predicate) {
  if (std::vector<std::string> missing = collect_missing(statement, schema); !missing.empty()) {
    return std::unexpected(TranslateError{TranslateError::Missing{std::move(missing)}});
  }
  // Leading universal variables, and variables the statement never binds, are the columns.
  Resolver resolver;
  std::vector<std::string> columns;
  const Expr* rest = &statement;
  while (const auto* forall = std::get_if<Expr::Forall>(&rest->node)) {
    for (const std::string& variable : forall->variables) {
      columns.push_back(variable_name(variable));
      resolver.scope.emplace_back(variable, columns.back());
    }
    rest = &*forall->body;
  }
  QUORVEL_TRY(Expr resolved, resolver.resolve(*rest));
  columns.insert(columns.end(), resolver.free.begin(), resolver.free.end());

  QUORVEL_TRY(Nnf negation, nnf(resolved, true));
  const std::string head = head_of(columns, "violated: 1");
  QUORVEL_TRY(Dnf alternatives, dnf(negation));

  Emitter emitter(schema, predicate);
  std::vector<std::string> rules;
  for (const Conjunction& conjunction : alternatives) {
    QUORVEL_TRY(Emitted emitted, emitter.conjunct_seeded(conjunction, columns, Body{}));
    if (emitted.unbound) {
      return std::unexpected(unsupported("variable '" + display(*emitted.unbound) +
                                         "' is not bound by a predicate, so it has no values to "
                                         "check"));
    }
    if (emitted.parts.empty()) {
      return std::unexpected(unsupported("the statement is false whatever the data"));
    }
    rules.push_back(std::string(predicate) + "(" + head + ") distinct :- " + joined(emitted.parts) +
                    ";");
  }
  if (rules.empty()) return std::unexpected(unsupported("the statement is true whatever the data"));

  Translation translation{std::string(predicate), columns, {}};
  if (translation.columns.empty()) translation.columns.push_back("violated");
  std::vector<std::string> lines = std::move(emitter.rules);
  lines.insert(lines.end(), rules.begin(), rules.end());
  for (const std::string& line : lines) {
    if (!translation.rules.empty()) translation.rules += '\n';
    translation.rules += line;
  }
  return translation;
}

}  // namespace quorvel::assertion::translate
