// The stack a call runs on: every recursive stage checks, at each level it descends, that the
// thread it runs on has room for the next, and a call whose thread has too little stack for the
// deepest program the level caps allow runs on a thread of its own with enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "support/thread_word.h"

// Sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEL_SANITIZED_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVEL_SANITIZED_STACK 1
#endif
#endif

namespace quorvel::support {

// The stack left below which a level refuses to descend: room for the deepest frames between two
// checks, for unwinding and for the error's text.
#if defined(QUORVEL_SANITIZED_STACK)
inline constexpr std::size_t kStackMargin = std::size_t{256} << 10;
#else
inline constexpr std::size_t kStackMargin = std::size_t{64} << 10;
#endif
// The stack a call needs so that it never meets the margin: the deepest program the level caps
// allow uses about a third of it (docs/architecture.md lists the figures by stage).
#if defined(QUORVEL_SANITIZED_STACK)
inline constexpr std::size_t kCallStackBytes = std::size_t{32} << 20;
#else
inline constexpr std::size_t kCallStackBytes = std::size_t{4} << 20;
#endif
// The stack of the thread a call moves to when its own has less than kCallStackBytes left. The
// pages are reserved, not touched: a call uses what it needs. Up to 40 MB the C library keeps a
// finished thread's stack for the next, which halves the cost of a thread.
#if defined(QUORVEL_SANITIZED_STACK)
inline constexpr std::size_t kWorkerStackBytes = std::size_t{64} << 20;
#else
inline constexpr std::size_t kWorkerStackBytes = std::size_t{16} << 20;
#endif

// Thrown by a level that has too little stack left; caught by `run_with_stack`, and by the tests
// and fuzzers that run stages in place.
class StackExhausted : public std::exception {
 public:
  StackExhausted(std::size_t levels, std::size_t stack_bytes)
      : levels_(levels), stack_bytes_(stack_bytes) {}
  const char* what() const noexcept override { return "stack exhausted"; }
  // The error the call answers with.
  std::string text() const;

 private:
  std::size_t levels_;
  std::size_t stack_bytes_;
};

namespace stack_detail {
// The lowest address a level may start at on this thread (its stack's low end plus the margin);
// the largest address until the thread's bounds are read, so that the first check reads them.
QUORVEL_THREAD_WORD inline std::uintptr_t floor = UINTPTR_MAX;
// The levels entered on this thread and not yet left, over every stage.
QUORVEL_THREAD_WORD inline std::size_t levels = 0;
// Reads the thread's bounds when not read yet (std::bad_alloc when memory is too short for it),
// and throws StackExhausted when `here` is below the floor.
void check_slow(std::uintptr_t here);
}  // namespace stack_detail

// The bytes of stack left on this thread below the caller's frame (its bounds read once per
// thread; std::bad_alloc when memory is too short to read them), and the thread's whole stack.
std::size_t stack_left();
std::size_t stack_size();

// One level of a recursive stage: checks the stack left on entry and counts the level while it
// lasts.
class StackLevel {
 public:
  [[gnu::always_inline]] StackLevel() {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < stack_detail::floor) [[unlikely]] {
      stack_detail::check_slow(here);
    }
    ++stack_detail::levels;
  }
  ~StackLevel() { --stack_detail::levels; }
  StackLevel(const StackLevel&) = delete;
  StackLevel& operator=(const StackLevel&) = delete;
};

// Runs `body` on a fresh thread whose stack has `stack_bytes`, waiting for it; false when no
// thread could be made. An exception of `body` is passed back to the caller.
[[nodiscard]] bool run_on_thread(std::size_t stack_bytes, void (*body)(void*), void* context);

// Runs `body` with enough stack: in place when the thread has kCallStackBytes left, otherwise on
// a thread of its own (in place still when none can be made: the levels' checks then refuse what
// does not fit). A program nesting too deeply for the stack it runs on is the error text.
// `body` must not use the host's objects: it may run on a thread the host does not know.
template <class Body>
auto run_with_stack(Body&& body) -> std::expected<std::invoke_result_t<Body&>, std::string> {
  using Result = std::invoke_result_t<Body&>;
  std::expected<Result, std::string> result = std::unexpected(std::string());
  auto run = [&] {
    try {
      result.emplace(body());
    } catch (const StackExhausted& exhausted) {
      result = std::unexpected(exhausted.text());
    }
  };
  if (stack_left() < kCallStackBytes) {
    auto trampoline = [](void* context) { (*static_cast<decltype(run)*>(context))(); };
    if (run_on_thread(kWorkerStackBytes, trampoline, &run)) return result;
  }
  run();
  return result;
}

}  // namespace quorvel::support
