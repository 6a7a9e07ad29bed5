// Missing predicates, name resolution, negation and disjunctive normal forms, and the two
// analyses the rule writer asks of a statement: its free variables and a variable's domain.
// Every walk recurses at most as deep as the statement nests, which reading bounds.
#include "assertion/normal_form.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "support/stack_guard.h"
#include "support/try.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace quorvel::assertion::translate {
namespace {

// Linear search; the name lists here stay as small as a statement's quantifiers and free names.
bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Keeps the first-seen order of names and drops repeats, so results come out in the order the
// statement mentions them.
void append_once(std::vector<std::string>& names, std::string_view name) {
  if (!contains(names, name)) names.emplace_back(name);
}

// Names of predicates the statement applies that are neither in the schema nor bound by an
// enclosing quantifier. The bound list works as a stack: a binder's variables are pushed before
// its body is walked and popped after, so a name is shadowed only inside its own binder.
void walk_missing(const Expr& expr, const Schema& schema, std::vector<std::string>& bound,
                  std::vector<std::string>& missing) {
  const support::StackLevel stack_level;
  if (auto binder = parse::binder_of(expr)) {
    bound.insert(bound.end(), binder->variables.begin(), binder->variables.end());
    walk_missing(binder->body, schema, bound, missing);
    // Pops exactly the variables pushed above, leaving the list as the caller passed it.
    bound.resize(bound.size() - binder->variables.size());
  } else if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
    walk_missing(*negation->operand, schema, bound, missing);
  } else if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
    walk_missing(*minus->operand, schema, bound, missing);
  } else if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    walk_missing(*binary->left, schema, bound, missing);
    walk_missing(*binary->right, schema, bound, missing);
  } else if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
    // Only predicate-shaped names count; a lower-case application is left for resolution to judge.
    if (is_predicate_name(apply->name) && !contains(bound, apply->name) &&
        !schema.contains(apply->name)) {
      append_once(missing, apply->name);
    }
    // Arguments are walked too, so a predicate nested as an argument is reported as well.
    for (const Expr& argument : apply->arguments) walk_missing(argument, schema, bound, missing);
  }
}

// Same stack discipline as walk_missing, collecting variables that no enclosing binder names, each
// once in first-seen order.
void walk_free(const Expr& expr, std::vector<std::string>& bound, std::vector<std::string>& found) {
  const support::StackLevel stack_level;
  if (auto binder = parse::binder_of(expr)) {
    bound.insert(bound.end(), binder->variables.begin(), binder->variables.end());
    walk_free(binder->body, bound, found);
    bound.resize(bound.size() - binder->variables.size());
  } else if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
    walk_free(*negation->operand, bound, found);
  } else if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
    walk_free(*minus->operand, bound, found);
  } else if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    walk_free(*binary->left, bound, found);
    walk_free(*binary->right, bound, found);
  } else if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
    for (const Expr& argument : apply->arguments) walk_free(argument, bound, found);
  } else if (const auto* variable = std::get_if<Expr::Var>(&expr.node)) {
    if (!contains(bound, variable->name)) append_once(found, variable->name);
  }
}

// Counts every node, leaves included as one each; the builder uses it to size its budget and to
// charge for literals that copy a subtree.
std::size_t size_of(const Expr& expr) {
  const support::StackLevel stack_level;
  if (auto binder = parse::binder_of(expr)) return 1 + size_of(binder->body);
  if (const auto* negation = std::get_if<Expr::Not>(&expr.node))
    return 1 + size_of(*negation->operand);
  if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) return 1 + size_of(*minus->operand);
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    return 1 + size_of(*binary->left) + size_of(*binary->right);
  }
  if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
    std::size_t size = 1;
    for (const Expr& argument : apply->arguments) size += size_of(argument);
    return size;
  }
  return 1;
}

// The comparison that holds exactly when the given one fails, so a negated comparison becomes a
// plain literal: not (x < 3) is x >= 3. Operators outside the six come back as they are.
BinOp complement(BinOp op) {
  switch (op) {
    case BinOp::Eq: return BinOp::Ne;
    case BinOp::Ne: return BinOp::Eq;
    case BinOp::Lt: return BinOp::Ge;
    case BinOp::Le: return BinOp::Gt;
    case BinOp::Gt: return BinOp::Le;
    case BinOp::Ge: return BinOp::Lt;
    default: return op;
  }
}

// The one refusal shared by the budget in NnfBuilder and the alternative cap in dnf.
TranslateError too_many_alternatives() {
  return {TranslateError::Unsupported{"the statement has too many alternatives"}};
}

// Builds a negation normal form within a budget of nodes made and copied. A normal form of more
// than 64 nodes for every node of the statement has more than 64 alternatives somewhere; chained
// "↔" would otherwise double the work at every link.
class NnfBuilder {
 public:
  // The budget grows with the statement's size but never falls below 1 << 16, that is 65536 nodes,
  // so even a tiny statement gets that much room.
  explicit NnfBuilder(const Expr& statement)
      : budget_(std::max<std::size_t>(kMaxAlternatives * size_of(statement), 1u << 16)) {}

  // Pushes negation inward: negate says whether the subtree sits under an odd number of "not"s.
  // Every visit spends one node and literals spend the size they copy, so work stays within the
  // budget even where "↔" reads a side twice.
  Result<Nnf> build(const Expr& expr, bool negate) {
    const support::StackLevel stack_level;
    if (!spend(1)) return std::unexpected(too_many_alternatives());
    if (const auto* forall = std::get_if<Expr::Forall>(&expr.node)) {
      // The negation of a universal is an existential of the negated body; the existential needs
      // no node of its own, its variables stay as they are in the body.
      if (negate) return build(*forall->body, true);
      // A universal becomes "no instance of the free variables makes the body false", that is a
      // NotExists over the negated body.
      return not_exists(expr, *forall->body, true);
    }
    if (const auto* exists = std::get_if<Expr::Exists>(&expr.node)) {
      // An existential that is not negated is its body; a negated one becomes NotExists over the
      // body as written.
      if (!negate) return build(*exists->body, false);
      return not_exists(expr, *exists->body, false);
    }
    if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
      // Double negation cancels here: the flag flips and no node is made.
      return build(*negation->operand, !negate);
    }
    if (const auto* apply = std::get_if<Expr::Apply>(&expr.node)) {
      if (!spend(size_of(expr))) return std::unexpected(too_many_alternatives());
      // An atom copies its arguments, hence the charge of the whole application's size; its flag
      // is true when the atom is not negated.
      return Nnf{Lit{Lit::Atom{apply->name, apply->arguments, !negate}}};
    }
    const auto* binary = std::get_if<Expr::Binary>(&expr.node);
    if (binary != nullptr && parse::is_comparison(binary->op)) {
      if (!spend(size_of(expr))) return std::unexpected(too_many_alternatives());
      return Nnf{Lit{Lit::Compare{*binary->left, *binary->right,
                                  negate ? complement(binary->op) : binary->op}}};
    }
    // Anything left is not a formula: an arithmetic binary, a number, a string or a variable.
    if (binary == nullptr || !parse::is_connective(binary->op)) {
      // A value where a formula belongs.
      if (!spend(2 * size_of(expr))) return std::unexpected(too_many_alternatives());
      // The literal holds the expression twice, which the charge of twice its size pays for; the
      // Add operator marks it as a value in place of a comparison.
      return Nnf{Lit{Lit::Compare{expr, expr, BinOp::Add}}};
    }
    const Expr& left = *binary->left;
    const Expr& right = *binary->right;
    switch (binary->op) {
      case BinOp::Iff: {
        // (left → right) ∧ (right → left): each side is read twice.
        if (!negate) {
          // A failed first side returns before the second is built, so the error of the leftmost
          // failure is the one reported.
          Result<Nnf> first = junction<Nnf::Or>(left, true, right, false);
          if (!first) return first;
          return junction<Nnf::And>(std::move(first), junction<Nnf::Or>(right, true, left, false));
        }
        // The negated biconditional is (left ∧ ¬right) ∨ (right ∧ ¬left).
        Result<Nnf> first = junction<Nnf::And>(left, false, right, true);
        if (!first) return first;
        return junction<Nnf::Or>(std::move(first), junction<Nnf::And>(right, false, left, true));
      }
      case BinOp::Implies:
        // Negated implication is left ∧ ¬right; plain implication is ¬left ∨ right.
        return negate ? junction<Nnf::And>(left, false, right, true)
                      : junction<Nnf::Or>(left, true, right, false);
      case BinOp::Or:
        // De Morgan: each side negated and the junction swapped.
        return negate ? junction<Nnf::And>(left, true, right, true)
                      : junction<Nnf::Or>(left, false, right, false);
      default:  // And
        return negate ? junction<Nnf::Or>(left, true, right, true)
                      : junction<Nnf::And>(left, false, right, false);
    }
  }

 private:
  // Refuses without spending when the request exceeds what is left, so once refused every later
  // request of that size fails too.
  bool spend(std::size_t nodes) {
    if (nodes > budget_) return false;
    budget_ -= nodes;
    return true;
  }

  // A two-member And or Or of the two sides, each with its own flag, left first.
  template <class Junction>
  Result<Nnf> junction(const Expr& left, bool negate_left, const Expr& right, bool negate_right) {
    // The left side is built before the right, so the budget is spent in reading order.
    Result<Nnf> first = build(left, negate_left);
    if (!first) return first;
    return junction<Junction>(std::move(first), build(right, negate_right));
  }

  // Joins two built sides, passing along the first error in order; the junction always has exactly
  // two members.
  template <class Junction>
  static Result<Nnf> junction(Result<Nnf> first, Result<Nnf> second) {
    if (!first) return first;
    if (!second) return second;
    std::vector<Nnf> members;
    members.push_back(std::move(*first));
    members.push_back(std::move(*second));
    return Nnf{Junction{std::move(members)}};
  }

  // The variables of a quantifier node are those free in the whole node; each node is walked once
  // however often "↔" makes the builder visit it.
  Result<Nnf> not_exists(const Expr& quantifier, const Expr& body, bool negate_body) {
    // Caches by the node's address, valid because the statement outlives the builder; the budget
    // is charged by the number of variables copied into the literal.
    auto found = free_of_.find(&quantifier);
    if (found == free_of_.end()) found = free_of_.emplace(&quantifier, free_vars(quantifier)).first;
    if (!spend(found->second.size())) return std::unexpected(too_many_alternatives());
    // The body is built only after the variables are charged, so a refusal there leaves nothing
    // half made.
    QUORVEL_TRY(Nnf inner, build(body, negate_body));
    return Nnf{Lit{Lit::NotExists{found->second, std::move(inner)}}};
  }

  std::size_t budget_;
  std::unordered_map<const Expr*, std::vector<std::string>> free_of_;
};

// Declared ahead because the formula overload and domain_of call it.
std::optional<std::pair<std::string, std::string>> domain_in(const Expr& expr,
                                                             std::string_view variable,
                                                             const Schema& schema);

// Searches a normal form's literals left to right and returns the first domain found in any
// member, whether the member sits under And or Or.
std::optional<std::pair<std::string, std::string>> domain_in(const Nnf& formula,
                                                             std::string_view variable,
                                                             const Schema& schema) {
  const support::StackLevel stack_level;
  if (const auto* literal = std::get_if<Lit>(&formula.value)) {
    return domain_of(*literal, variable, schema);
  }
  // A value that is not a literal holds either an And or an Or; both keep their members the same
  // way.
  const std::vector<Nnf>& members = std::holds_alternative<Nnf::And>(formula.value)
                                        ? std::get<Nnf::And>(formula.value).members
                                        : std::get<Nnf::Or>(formula.value).members;
  for (const Nnf& member : members) {
    if (auto found = domain_in(member, variable, schema)) return found;
  }
  return std::nullopt;
}

// A variable's domain is the first application, in reading order, that takes the variable directly
// as one of its arguments and is declared with one column more than it has arguments. The variable
// gets the predicate and the column at its position.
std::optional<std::pair<std::string, std::string>> domain_in(const Expr& expr,
                                                             std::string_view variable,
                                                             const Schema& schema) {
  const support::StackLevel stack_level;
  if (auto binder = parse::binder_of(expr)) {
    // A binder that rebinds the name hides it, so nothing inside can give the outer variable a
    // domain.
    if (contains(binder->variables, variable)) return std::nullopt;
    return domain_in(binder->body, variable, schema);
  }
  if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
    return domain_in(*negation->operand, variable, schema);
  }
  if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
    return domain_in(*minus->operand, variable, schema);
  }
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    if (auto found = domain_in(*binary->left, variable, schema)) return found;
    return domain_in(*binary->right, variable, schema);
  }
  const auto* apply = std::get_if<Expr::Apply>(&expr.node);
  if (apply == nullptr) return std::nullopt;
  auto columns = schema.find(apply->name);
  if (columns == schema.end()) return std::nullopt;
  const std::vector<Expr>& arguments = apply->arguments;
  // Example: with Price declared as (id, value), Price(x) has one argument and two columns, so x
  // gets ("Price", "id"); P(x), with columns (a), has as many arguments as columns and gives x no
  // domain here.
  if (!arguments.empty() && columns->second.size() == arguments.size() + 1) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const auto* argument = std::get_if<Expr::Var>(&arguments[i].node);
      if (argument != nullptr && argument->name == variable) {
        return std::pair{apply->name, columns->second[i]};
      }
    }
  }
  // When no argument position matched, nested applications inside the arguments are searched in
  // order.
  for (const Expr& argument : arguments) {
    if (auto found = domain_in(argument, variable, schema)) return found;
  }
  return std::nullopt;
}

}  // namespace

// Upper-case first letter: ASCII A to Z directly, or a validly decoded code point from 0xC0 up
// that Unicode counts as upper case. An empty name or a malformed first byte is never a predicate.
bool is_predicate_name(std::string_view name) {
  if (name.empty()) return false;
  const support::utf8::Decoded first = support::utf8::decode(name, 0);
  if (first.code_point >= 'A' && first.code_point <= 'Z') return true;
  return first.valid && first.code_point >= 0xC0 &&
         support::unicode::is_uppercase(first.code_point);
}

// Missing predicates for the whole statement, starting with nothing bound.
std::vector<std::string> collect_missing(const Expr& statement, const Schema& schema) {
  std::vector<std::string> bound;
  std::vector<std::string> missing;
  walk_missing(statement, schema, bound, missing);
  return missing;
}

namespace {

// ASCII only; upper case and every byte from 0x80 up fail it.
bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The words the rule form reads as something other than a variable: values ("true", "false",
// "null", the empty predicate "nil"), the words of conditionals, of operators and of combines, and
// the denotations that a head may end with.
constexpr std::array<std::string_view, 17> kRuleWords = {
    "true", "false",   "null",     "nil",     "if",     "then",     "else",  "in",      "is",
    "not",  "combine", "distinct", "couldbe", "cantbe", "shouldbe", "limit", "order_by"};

// A name the rule form holds as it is and that no generated name can equal: lower-case ASCII
// letters, digits and single underscores, a letter first, and no word of the rule form. Generated
// names all hold "__" ("s__1", "q1__y", the escaped names below) or begin with the reserved "x_".
bool is_plain(std::string_view name) {
  // Example: "total_1" is plain; "Total", "x_1", "a__b" and "if" are not, and go through escaping.
  if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
  if (name.starts_with("x_") || name.find("__") != std::string_view::npos) return false;
  if (std::ranges::find(kRuleWords, name) != kRuleWords.end()) return false;
  // Checked last; every byte must be a lower-case letter, a digit or an underscore.
  return std::ranges::all_of(name, [](char c) { return is_lower_or_digit(c) || c == '_'; });
}

// Every escaped name begins with this, and since it holds "__" no plain name can equal an escaped
// one.
constexpr std::string_view kEscaped = "v__";

}  // namespace

// Plain names pass through; others are escaped so that statement_name can read them back. Example:
// "x_1" is not plain (reserved "x_"), so it becomes "v__x__1"; "A" is 0x41 and becomes "v__u41_".
std::string variable_name(std::string_view name) {
  if (is_plain(name)) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string result(kEscaped);
  for (std::size_t at = 0; at < name.size();) {
    const support::utf8::Decoded c = support::utf8::decode(name, at);
    at += c.length;
    const char32_t point = c.code_point;
    if (point < 0x80 && is_lower_or_digit(static_cast<char>(point))) {
      result += static_cast<char>(point);
    } else if (point == '_') {
      result += "__";
    } else if (point == '\'') {
      result += "_p";
    } else {
      std::string digits;
      // The loop runs at least once, so code point 0 still writes one digit; digits go in from the
      // most significant, lower-case hex with no padding.
      for (char32_t rest = point; rest != 0 || digits.empty(); rest >>= 4) {
        digits.insert(digits.begin(), kHex[rest & 0xF]);
      }
      result += "_u" + digits + "_";
    }
  }
  return result;
}

// Undoes the rule variable names this module makes: an optional "q", number, "__" prefix, then the
// escape of variable_name. A name it cannot read back comes out unchanged.
std::string statement_name(std::string_view rule_variable) {
  std::string_view name = rule_variable;
  // A quantifier variable: "q", its number, "__", then the name.
  if (name.starts_with('q')) {
    std::size_t digits = 1;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // The prefix is stripped only when "q" is followed by at least one digit and then "__"; "q__x"
    // stays as it is.
    if (digits > 1 && name.substr(digits).starts_with("__")) name.remove_prefix(digits + 2);
  }
  if (!name.starts_with(kEscaped)) return std::string(name);
  std::string result;
  for (std::size_t at = kEscaped.size(); at < name.size();) {
    if (name[at] != '_') {
      // Letters and digits were written as themselves.
      result += name[at++];
    } else if (at + 1 < name.size() && name[at + 1] == '_') {
      result += '_';
      at += 2;
    } else if (at + 1 < name.size() && name[at + 1] == 'p') {
      result += '\'';
      at += 2;
    } else {
      // A "_u" escape runs to the next underscore and needs at least one hex digit. Example: in
      // "v__u41_" the digits are "41", giving 'A'.
      const std::size_t end = name.find('_', at + 1);
      if (name.substr(at + 1, 1) != "u" || end == std::string_view::npos || end == at + 2) {
        return std::string(rule_variable);  // not a name this module wrote
      }
      char32_t point = 0;
      for (char digit : name.substr(at + 2, end - at - 2)) {
        const bool decimal = digit >= '0' && digit <= '9';
        if (!decimal && (digit < 'a' || digit > 'f')) return std::string(rule_variable);
        point = point * 16 + static_cast<char32_t>(decimal ? digit - '0' : digit - 'a' + 10);
        // Checked after each digit, so a long run of digits stops before the value can overflow.
        if (point > 0x10FFFF) return std::string(rule_variable);
      }
      support::utf8::append(result, point);
      at = end + 1;
    }
  }
  return result;
}

// Each bound name gets a fresh rule name from the resolver's counter, so the same name in two
// quantifiers never collides: the first bound "x" is "q1__x", the next "q2__x". The scope entries
// are popped before an error returns, so the scope is the same after a failure.
Result<std::pair<std::vector<std::string>, Expr>> Resolver::bind(
    const std::vector<std::string>& names, const Expr& body) {
  std::vector<std::string> rule_names;
  for (const std::string& name : names) {
    ++counter;
    rule_names.push_back("q" + std::to_string(counter) + "__" + variable_name(name));
    scope.emplace_back(name, rule_names.back());
  }
  // The body sees the new names on top of the scope, so they shadow any outer binding of the same
  // name.
  Result<Expr> resolved = resolve(body);
  scope.resize(scope.size() - names.size());
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::pair{std::move(rule_names), std::move(*resolved)};
}

// Replaces source names with rule names: bound names become variables, predicate names stay
// applications, and any other unapplied name becomes a free variable recorded once in free.
Result<Expr> Resolver::resolve(const Expr& expr) {
  const support::StackLevel stack_level;
  if (const auto* forall = std::get_if<Expr::Forall>(&expr.node)) {
    QUORVEL_TRY(auto bound, bind(forall->variables, *forall->body));
    return Expr{Expr::Forall{std::move(bound.first), std::move(bound.second)}};
  }
  if (const auto* exists = std::get_if<Expr::Exists>(&expr.node)) {
    QUORVEL_TRY(auto bound, bind(exists->variables, *exists->body));
    return Expr{Expr::Exists{std::move(bound.first), std::move(bound.second)}};
  }
  if (const auto* sum = std::get_if<Expr::Sum>(&expr.node)) {
    QUORVEL_TRY(auto bound, bind(sum->variables, *sum->body));
    return Expr{Expr::Sum{std::move(bound.first), std::move(bound.second)}};
  }
  if (const auto* negation = std::get_if<Expr::Not>(&expr.node)) {
    QUORVEL_TRY(Expr operand, resolve(*negation->operand));
    return Expr{Expr::Not{std::move(operand)}};
  }
  if (const auto* minus = std::get_if<Expr::Neg>(&expr.node)) {
    QUORVEL_TRY(Expr operand, resolve(*minus->operand));
    return Expr{Expr::Neg{std::move(operand)}};
  }
  if (const auto* binary = std::get_if<Expr::Binary>(&expr.node)) {
    QUORVEL_TRY(Expr left, resolve(*binary->left));
    QUORVEL_TRY(Expr right, resolve(*binary->right));
    return Expr{Expr::Binary{binary->op, std::move(left), std::move(right)}};
  }
  const auto* apply = std::get_if<Expr::Apply>(&expr.node);
  // Leaves copy through unchanged; a Var can only be here as parsed, since resolution makes Vars
  // only from applications.
  if (apply == nullptr) return expr;  // Var, Number, String
  const std::string& name = apply->name;
  // Searched from the innermost binding out, so the nearest quantifier wins.
  auto binding = std::ranges::find_if(scope.rbegin(), scope.rend(),
                                      [&](const auto& pair) { return pair.first == name; });
  if (binding != scope.rend()) {
    // A bound name used with arguments is refused, even when it is spelled like a predicate.
    if (!apply->arguments.empty()) {
      return std::unexpected(TranslateError{
          TranslateError::Invalid{"'" + name + "' is a variable and cannot be applied"}});
    }
    return Expr{Expr::Var{binding->second}};
  }
  if (is_predicate_name(name)) {
    std::vector<Expr> arguments;
    for (const Expr& argument : apply->arguments) {
      QUORVEL_TRY(Expr resolved, resolve(argument));
      arguments.push_back(std::move(resolved));
    }
    return Expr{Expr::Apply{name, std::move(arguments)}};
  }
  // A lower-case name applied to arguments is refused rather than read as a variable.
  if (!apply->arguments.empty()) {
    return std::unexpected(TranslateError{TranslateError::Invalid{
        "'" + name +
        "' is not a predicate: a raw table has no declared columns, wrap it in a predicate to "
        "state an assertion about it"}});
  }
  std::string rule_name = variable_name(name);
  append_once(free, rule_name);
  return Expr{Expr::Var{std::move(rule_name)}};
}

// A fresh builder per call, so each normal form has its own budget and cache.
Result<Nnf> nnf(const Expr& expr, bool negate) { return NnfBuilder(expr).build(expr, negate); }

// Conjunctions point at literals inside the given form, so the form must outlive the result and
// must not move while it is in use.
Result<Dnf> dnf(const Nnf& formula) {
  if (const auto* literal = std::get_if<Lit>(&formula.value)) return Dnf{Conjunction{literal}};
  if (const auto* disjunction = std::get_if<Nnf::Or>(&formula.value)) {
    Dnf result;
    for (const Nnf& member : disjunction->members) {
      QUORVEL_TRY(Dnf alternatives, dnf(member));
      // Counts never shrink on the way up, so refusing as soon as one passes the cap refuses
      // exactly the forms that would pass it at the end.
      if (result.size() + alternatives.size() > kMaxAlternatives) {
        return std::unexpected(too_many_alternatives());
      }
      std::ranges::move(alternatives, std::back_inserter(result));
    }
    return result;
  }
  // Starts from one empty conjunction, the unit of the product. Example: (a ∨ b) ∧ (c ∨ d) gives
  // [a], [b], then [a c], [a d], [b c], [b d].
  Dnf result{Conjunction{}};
  for (const Nnf& member : std::get<Nnf::And>(formula.value).members) {
    QUORVEL_TRY(Dnf alternatives, dnf(member));
    // The product's size is checked before it is built, so an oversized product is never
    // allocated.
    if (result.size() * alternatives.size() > kMaxAlternatives) {
      return std::unexpected(too_many_alternatives());
    }
    Dnf product;
    for (const Conjunction& outer : result) {
      for (const Conjunction& inner : alternatives) {
        Conjunction combined = outer;
        combined.insert(combined.end(), inner.begin(), inner.end());
        product.push_back(std::move(combined));
      }
    }
    result = std::move(product);
  }
  return result;
}

// Free variables in first-seen order, with nothing bound at the start.
std::vector<std::string> free_vars(const Expr& expr) {
  std::vector<std::string> bound;
  std::vector<std::string> found;
  walk_free(expr, bound, found);
  return found;
}

// A variable's domain from one literal: an atom's arguments in order, then a comparison's left
// side before its right, and for NotExists its body; the atom's own predicate is not matched, only
// applications within its arguments.
std::optional<std::pair<std::string, std::string>> domain_of(const Lit& literal,
                                                             std::string_view variable,
                                                             const Schema& schema) {
  if (const auto* atom = std::get_if<Lit::Atom>(&literal.value)) {
    for (const Expr& argument : atom->arguments) {
      if (auto found = domain_in(argument, variable, schema)) return found;
    }
    return std::nullopt;
  }
  if (const auto* compare = std::get_if<Lit::Compare>(&literal.value)) {
    if (auto found = domain_in(compare->left, variable, schema)) return found;
    return domain_in(compare->right, variable, schema);
  }
  return domain_in(*std::get<Lit::NotExists>(literal.value).body, variable, schema);
}

}  // namespace quorvel::assertion::translate
