// The one way the module keeps data per thread: a few trivial words, in the C library's block of
// each thread rather than in storage it allocates at the thread's first use.
#pragma once

// The module is loaded into a running process, so by default its per-thread data would be
// allocated when a thread first touches it, and the C library ends the process when that
// allocation fails. With the initial-exec model the data sits in the block made with each
// thread's stack, where making a thread fails cleanly. That block has room for a few words only:
// whatever is larger belongs to a call, or is shared under a lock.
#define QUORVEL_THREAD_WORD [[gnu::tls_model("initial-exec")]] constinit thread_local
