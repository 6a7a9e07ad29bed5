// The stack guard: a level refuses to descend past the margin of the thread's own stack, whatever
// its size, and a call whose thread has a small stack moves to one with enough.
#include "support/stack_guard.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/fault.h"

namespace quorvel::support {
namespace {

// Runs `body` on a fresh thread with `stack_bytes` of stack.
void on_thread(std::size_t stack_bytes, std::function<void()> body) {
  ASSERT_TRUE(run_on_thread(
      stack_bytes, [](void* context) { (*static_cast<std::function<void()>*>(context))(); },
      &body));
}

// A recursion with no end but the guard's (the bound is never met), each level with a frame of
// about a kilobyte.
volatile std::size_t bound = SIZE_MAX;
std::size_t descend(std::size_t level) {
  StackLevel guard;
  volatile char frame[1024];
  frame[level % sizeof(frame)] = 1;
  if (level == bound) return 0;
  return descend(level + 1) + frame[0];
}

// The text of the refusal of an endless descent on this thread.
std::string refusal() {
  try {
    descend(0);
  } catch (const StackExhausted& exhausted) {
    return exhausted.text();
  }
  ADD_FAILURE() << "no refusal";
  return "";
}

TEST(StackGuard, RefusesAtTheMarginOfEveryThreadSize) {
  for (std::size_t kilobytes : {256u, 512u, 1024u, 8192u}) {
    on_thread(kilobytes << 10, [&] {
      const std::size_t size = stack_size();
      EXPECT_GE(size, (kilobytes << 10) - (64u << 10)) << kilobytes;
      const std::string text = refusal();
      EXPECT_NE(text.find("nests too deeply for this thread's stack"), std::string::npos);
      EXPECT_NE(text.find(std::to_string(size >> 10) + " KB"), std::string::npos) << text;
      EXPECT_NE(text.find(" levels deep"), std::string::npos) << text;
      // The levels are given back as they unwind: a second descent goes exactly as deep.
      EXPECT_EQ(refusal(), text);
      // A thread whose own variables take much of its stack (as a sanitizer's do) may have less
      // than the margin left at its start; any other lets a level in again.
      if (stack_left() > std::min(kStackMargin, size / 2) + (16u << 10)) {
        EXPECT_NO_THROW({ StackLevel guard; });
      }
    });
  }
}

TEST(StackGuard, SmallStacksMoveTheCallToAThreadWithEnough) {
  for (std::size_t kilobytes : {256u, 1024u}) {
    on_thread(kilobytes << 10, [] {
      const pthread_t caller = pthread_self();
      auto moved = run_with_stack([&] {
        EXPECT_GE(stack_left(), kCallStackBytes);
        return pthread_equal(caller, pthread_self()) == 0;
      });
      ASSERT_TRUE(moved.has_value());
      EXPECT_TRUE(*moved);
    });
  }
  // A thread with room enough keeps the call.
  on_thread(kCallStackBytes * 2, [] {
    const pthread_t caller = pthread_self();
    auto kept = run_with_stack([&] { return pthread_equal(caller, pthread_self()) != 0; });
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(*kept);
  });
}

TEST(StackGuard, ARecursionPastEveryStackIsTheErrorAndOtherFailuresPassThrough) {
  on_thread(256u << 10, [] {
    auto endless = run_with_stack([] { return descend(0); });
    ASSERT_FALSE(endless.has_value());
    EXPECT_NE(endless.error().find("nests too deeply"), std::string::npos) << endless.error();
    EXPECT_NE(endless.error().find(std::to_string(kWorkerStackBytes >> 10) + " KB"),
              std::string::npos)
        << endless.error();
    // A fault of the body reaches the caller, from whichever thread ran it.
    EXPECT_THROW((void)run_with_stack([]() -> int { fault("broken"); }), Fault);
    EXPECT_THROW((void)run_with_stack([]() -> int { throw std::length_error("long"); }),
                 std::length_error);
  });
}

}  // namespace
}  // namespace quorvel::support
