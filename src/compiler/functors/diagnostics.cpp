// Routing of the functor stage's diagnostic lines: standard error, or the thread's capture.
#include "compiler/functors/diagnostics.h"

#include <cstdio>

#include "support/thread_word.h"

namespace quorvel::compiler::functors {
namespace {

// The innermost capture of this thread, or nullptr.
DiagnosticCapture*& current_capture() {
  QUORVEL_THREAD_WORD DiagnosticCapture* capture = nullptr;
  return capture;
}

}  // namespace

void emit_diagnostic(std::string_view line) {
  if (DiagnosticCapture* capture = current_capture()) {
    capture->text_.append(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

DiagnosticCapture::DiagnosticCapture() : outer_(current_capture()) { current_capture() = this; }

DiagnosticCapture::~DiagnosticCapture() { current_capture() = outer_; }

}  // namespace quorvel::compiler::functors
