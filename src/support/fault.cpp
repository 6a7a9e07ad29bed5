// Internal fault reporting.
#include "support/fault.h"

namespace quorvel::support {

std::string Fault::report() const {
  std::string text = "quorvel internal fault: ";
  // An empty message still gives a readable report rather than a bare colon.
  text += message_.empty() ? "(no message)" : message_;
  text += " (at ";
  text += where_.file_name();
  text += ':';
  text += std::to_string(where_.line());
  text += " in ";
  text += where_.function_name();
  text += ')';
  return text;
}

void fault(std::string message, std::source_location where) {
  // `where` defaults to the caller's location, so the report names the line that called fault.
  throw Fault(std::move(message), where);
}

}  // namespace quorvel::support
