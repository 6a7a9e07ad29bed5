// The catalogue of the verifier's message texts, read once from data/verifier/messages.tsv, and
// VerifyError, the messages that several error types share the wording of.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/text.h"

namespace quorvel::verifier {

// The text stored under `key`; an unknown key is an internal fault.
[[nodiscard]] std::string_view message_template(std::string_view key);

// Fills a template in one scan: "{}" takes the next argument in order, "{N}" (one digit) the
// argument N; text put in is never scanned again, and other braces are copied.
[[nodiscard]] std::string fill_message(std::string_view text,
                                       std::initializer_list<std::string_view> arguments);

// The template under `key` filled with `arguments`.
[[nodiscard]] std::string message(std::string_view key,
                                  std::initializer_list<std::string_view> arguments = {});

// Messages list names and conditions with the shared joiner.
using support::join;

// One message of the catalogue, holding exactly the values its text needs. The error types of
// the checks build one in their text() and drop it after writing it.
struct VerifyError {
  struct DisjunctionInside {
    std::string rule_text;
  };
  struct ReservedName {
    std::string predicate;
    bool is_function = false;
  };
  struct UnsafeSqlExpr {
    std::string predicate;
  };
  struct InvalidTableName {
    std::string predicate;
    std::string table;
  };
  struct MissingName {};
  struct MissingDescription {
    std::optional<std::string> predicate;
  };
  struct Directive {
    std::string message;
  };
  struct Functor {
    std::string message;
  };
  struct MissingOrderBy {
    std::string predicate;
  };
  struct UndefinedFunction {
    std::string function;
    std::optional<std::string> suggestion;
  };

  std::variant<DisjunctionInside, ReservedName, UnsafeSqlExpr, InvalidTableName, MissingName,
               MissingDescription, Directive, Functor, MissingOrderBy, UndefinedFunction>
      value;

  [[nodiscard]] std::string text() const;
};

}  // namespace quorvel::verifier
