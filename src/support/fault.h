// Internal faults: a state the system never produces for any input (a tree of a shape the parser
// never makes). They are thrown, never returned, and caught only at the module boundary.
#pragma once

#include <source_location>
#include <string>

namespace quorvel::support {

class Fault {
 public:
  Fault(std::string message, std::source_location where = std::source_location::current())
      : message_(std::move(message)), where_(where) {}

  const std::string& message() const { return message_; }
  const std::source_location& where() const { return where_; }

  // "message (at file:line in function)", the report written to standard error.
  std::string report() const;

 private:
  std::string message_;
  std::source_location where_;
};

[[noreturn]] void fault(std::string message,
                        std::source_location where = std::source_location::current());

}  // namespace quorvel::support
