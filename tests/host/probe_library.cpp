// A small library the loader tests load and look symbols up in, and whose
// frame the stack-walk tests find on a thread's stack.
extern "C" __attribute__((visibility("default"))) int qrn_probe_answer() { return 42; }

// Calls `callback(data)` from a frame of this library's own (not a tail call:
// the frame stays while the callback runs).
extern "C" __attribute__((visibility("default"), noinline)) int qrn_probe_call(int (*callback)(void*), void* data) {
    const int answer = callback(data);
    __asm__ volatile("" ::: "memory");
    return answer + 0 * qrn_probe_answer();
}
