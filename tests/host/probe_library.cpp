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

// Calls `callback(data)` from a frame that declares itself the outermost one
// (its return address undefined), as a coroutine library's first frame on a
// stack of its own does.
extern "C" __attribute__((visibility("default"))) int qrn_probe_call_outermost(int (*callback)(void*), void* data);
__asm__(
    ".text\n"
    ".globl qrn_probe_call_outermost\n"
    ".type qrn_probe_call_outermost, @function\n"
    "qrn_probe_call_outermost:\n"
    ".cfi_startproc\n"
    ".cfi_undefined rip\n"
    "    sub $8, %rsp\n"
    "    mov %rdi, %rax\n"
    "    mov %rsi, %rdi\n"
    "    call *%rax\n"
    "    add $8, %rsp\n"
    "    ret\n"
    ".cfi_endproc\n"
    ".size qrn_probe_call_outermost, .-qrn_probe_call_outermost\n");
