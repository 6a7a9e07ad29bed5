// The tests' entry point: every test runs on a thread with the stack the module gives a call
// (`run_with_stack`), so that the deep programs compiled in place meet the stack a user's call
// has, not the main thread's, which is smaller than a call needs under the sanitizers.
#include <gtest/gtest.h>

#include "support/stack_guard.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  auto run_all = [](void* context) { *static_cast<int*>(context) = RUN_ALL_TESTS(); };
  if (!quorvel::support::run_on_thread(quorvel::support::kWorkerStackBytes, run_all, &status)) {
    run_all(&status);
  }
  return status;
}
