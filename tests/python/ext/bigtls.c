/* libqrn_bigtls: a library with a large static thread-local block (as a
   profiler's, an allocator's or a tracing library's per-thread buffers).
   Preloaded, its block is part of every thread's static thread-local
   storage, which glibc puts at the top of the thread's stack block, above
   the thread's first frame. */
__thread char qrn_large_block[128 * 1024];

char* qrn_large_block_of_this_thread(void) { return qrn_large_block; }
