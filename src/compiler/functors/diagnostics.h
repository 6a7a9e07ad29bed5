// The one way the functor stage speaks besides its results: "[WARNING] " and "[STUCK] " lines on
// standard error, or, while a capture is active on the calling thread, into that capture.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::compiler::functors {

// Writes one complete diagnostic line (its line break included).
void emit_diagnostic(std::string_view line);

// While alive, the diagnostics of the calling thread are appended to `text()` instead of reaching
// standard error. Captures nest; the innermost one receives the lines.
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  friend void emit_diagnostic(std::string_view line);
  std::string text_;
  DiagnosticCapture* outer_;
};

}  // namespace quorvel::compiler::functors
