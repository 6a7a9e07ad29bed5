// The thread's stack bounds, the refusal of a level that does not fit, and the thread a call moves
// to when its own stack is small.
#include "support/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

namespace quorvel::support {
namespace {

struct Bounds {
  std::uintptr_t low = 0;
  std::size_t size = 0;
};

// The thread's stack as the C library reports it: for the main thread, the size its resource
// limit allows. Read once per thread; a thread whose bounds cannot be read is not checked. The
// C library allocates while it reads them: a thread that finds memory short reads them again at
// its next call, and this call fails as out of memory, rather than going on unchecked for good.
const Bounds& thread_bounds() {
  QUORVEL_THREAD_WORD Bounds bounds;
  QUORVEL_THREAD_WORD bool read = false;
  if (!read) {
    pthread_attr_t attributes;
    const int failure = pthread_getattr_np(pthread_self(), &attributes);
    if (failure == ENOMEM) throw std::bad_alloc();
    read = true;
    if (failure == 0) {
      void* address = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
        bounds = {reinterpret_cast<std::uintptr_t>(address), size};
      }
      pthread_attr_destroy(&attributes);
    }
  }
  return bounds;
}

std::uintptr_t frame() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

std::string kilobytes(std::size_t bytes) { return std::to_string(bytes >> 10) + " KB"; }

struct ThreadCall {
  void (*body)(void*);
  void* context;
  std::exception_ptr failure;
};

void* thread_main(void* argument) {
  auto* call = static_cast<ThreadCall*>(argument);
  try {
    // The bounds are read before the body runs, so that memory too short to read them fails the
    // call here rather than at whatever level comes first.
    (void)thread_bounds();
    call->body(call->context);
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::string StackExhausted::text() const {
  return "The program nests too deeply for this thread's stack: its stages went " +
         std::to_string(levels_) + " levels deep and reached the end of the thread's " +
         kilobytes(stack_bytes_) +
         " of stack. Call it from a thread with a larger stack (threading.stack_size), or nest "
         "it less deeply.";
}

namespace stack_detail {

void check_slow(std::uintptr_t here) {
  const Bounds& bounds = thread_bounds();
  if (bounds.size == 0) {
    floor = 0;
    return;
  }
  floor = bounds.low + std::min(kStackMargin, bounds.size / 2);
  if (here < floor) throw StackExhausted(levels, bounds.size);
}

}  // namespace stack_detail

std::size_t stack_left() {
  const Bounds& bounds = thread_bounds();
  const std::uintptr_t here = frame();
  if (bounds.size == 0) return SIZE_MAX;
  return here > bounds.low ? here - bounds.low : 0;
}

std::size_t stack_size() { return thread_bounds().size; }

bool run_on_thread(std::size_t stack_bytes, void (*body)(void*), void* context) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  ThreadCall call{body, context, nullptr};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, thread_main, &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  if (call.failure) std::rethrow_exception(call.failure);
  return true;
}

}  // namespace quorvel::support
