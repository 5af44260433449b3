/* libqrn_cthread: what C code of a thread may do around the Python code it
   runs, for the tests to call through ctypes. Built as plain C with gcc's
   defaults (no -fexceptions), so pthread_cleanup_push() registers a
   cancellation region with glibc rather than a frame cleanup.

     fail()                 leaves a function by longjmp() (the error path of
                            libjpeg, libpng and others); answers 1
     sigfail()              the same by siglongjmp()
     pushed(cb)             calls cb inside a record of glibc's cleanup chain,
                            pushed and popped as glibc's own stdio does
                            (_pthread_cleanup_push)
     heap_pushed(cb, n)     n times: calls cb inside such a record that lies on
                            the heap (calloc'd, freed after it is popped), as a
                            library keeping records of its own does; answers
                            the first non-zero answer of cb, else 0
     keep_pushed()          pushes a record from a static pool of its own and
                            leaves it in the chain
     dangling_region()      leaves the thread's innermost cancellation region
                            pointing into memory that is gone: a function on a
                            stack of its own registers a region there and
                            returns without unregistering it, and the stack is
                            unmapped (a coroutine destroyed while it was inside
                            such a region)
     region(cb)             calls cb inside a pthread_cleanup_push() region
     c_thread(job, jobs)    starts a thread made by C that runs job `jobs`
                            times, each in a region of its own; answers 0 when
                            it started
     on_other_stack(cb, n)  calls cb on a stack of n bytes of its own (as a
                            coroutine library switching stacks does); answers
                            cb's answer, -1 when no stack could be made
     map_stack(n)           maps a stack of n bytes (a multiple of the page
                            size) between two guard pages; answers its top
                            (where the upper guard page begins), NULL when it
                            cannot
     on_stack(cb, top)      calls cb on the stack whose top is `top`
     on_stack_outermost(cb, top)  the same, the frame that switched marked
                            as the outermost one
     unmap_stack(top, n)    unmaps a stack map_stack(n) made
     kill_on_process_vm_readv()
                            from then on, a call of process_vm_readv() by the
                            calling thread or a thread started after ends the
                            process (SIGSYS), as a sandbox's filter of system
                            calls may have it; answers 0, -1 when no filter
                            can be set
     code_past_its_file()   an address in readable, executable memory of no
                            loaded object that cannot be read: a mapping of a
                            file of its own (memfd) a page longer than the
                            file; NULL when it cannot be made
     from_copied_code(cb)   calls cb from code copied into a page of its own
                            (readable and executable, in no loaded object and
                            without unwind tables, as an interpreter's
                            trampolines are); answers cb's answer, -1 when no
                            page could be made
     unmap_copied_code()    unmaps the page of the calling thread's innermost
                            from_copied_code(), as an interpreter frees its
                            trampolines at its end while threads still
                            return into them
     start_flapping()       starts a thread of its own that, for the rest of
                            the process, maps a page of anonymous memory
                            readable and executable at one address and takes
                            it away again, over and over (as a JIT maps code
                            and frees it); answers that address, NULL when it
                            cannot

   cb and job answer an int (a ctypes callback). A record's or region's cleanup
   routine that runs says so on stderr: the thread was unwound through it. */
#define _GNU_SOURCE
#include <alloca.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <stddef.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef int (*callback)(void);

__attribute__((noinline, noreturn)) static void jump_back(jmp_buf env) { longjmp(env, 1); }

int fail(void) {
    jmp_buf env;
    if (setjmp(env) == 0) jump_back(env);
    return 1;
}

__attribute__((noinline, noreturn)) static void sigjump_back(sigjmp_buf env) { siglongjmp(env, 1); }

int sigfail(void) {
    sigjmp_buf env;
    if (sigsetjmp(env, 1) == 0) sigjump_back(env);
    return 1;
}

static void say(void* text) { (void)!write(2, text, strlen(text)); }

/* glibc's own cleanup chain; exported by libc, declared by no header. */
extern void _pthread_cleanup_push(struct _pthread_cleanup_buffer* record, void (*routine)(void*), void* arg);
extern void _pthread_cleanup_pop(struct _pthread_cleanup_buffer* record, int execute);

int pushed(callback cb) {
    struct _pthread_cleanup_buffer record;
    _pthread_cleanup_push(&record, say, "the cleanup record's routine ran\n");
    int answer = cb();
    _pthread_cleanup_pop(&record, 0);
    return answer;
}

int heap_pushed(callback cb, int times) {
    for (int i = 0; i < times; ++i) {
        struct _pthread_cleanup_buffer* record = calloc(1, sizeof *record);
        if (!record) return -1;
        _pthread_cleanup_push(record, say, "the heap record's routine ran\n");
        int answer = cb();
        _pthread_cleanup_pop(record, 0);
        free(record);
        if (answer != 0) return answer;
    }
    return 0;
}

static void nothing(void* arg) { (void)arg; }

void keep_pushed(void) {
    static struct _pthread_cleanup_buffer pool[8];
    static unsigned next;
    _pthread_cleanup_push(&pool[__atomic_fetch_add(&next, 1, __ATOMIC_RELAXED) % 8], nothing, NULL);
}

int region(callback cb) {
    int answer;
    pthread_cleanup_push(say, "the cleanup region's routine ran\n");
    answer = cb();
    pthread_cleanup_pop(0);
    return answer;
}

struct jobs {
    callback job;
    int count;
};

static void* run_jobs(void* arg) {
    struct jobs jobs = *(struct jobs*)arg;
    free(arg);
    for (int i = 0; i < jobs.count; ++i) region(jobs.job);
    return NULL;
}

int c_thread(callback job, int count) {
    struct jobs* jobs = malloc(sizeof *jobs);
    if (!jobs) return -1;
    jobs->job = job;
    jobs->count = count;
    pthread_t thread;
    if (pthread_create(&thread, NULL, run_jobs, jobs) != 0) {
        free(jobs);
        return -1;
    }
    pthread_detach(thread);
    return 0;
}

/* Calls cb with the stack pointer at `top`, as a coroutine library's switch
   to a stack of its own does (done here by hand rather than by swapcontext(),
   whose interception the sanitizer run reports). */
static int call_on_stack(callback cb, void* top) {
    int answer;
    __asm__ volatile(
        "mov %%rsp, %%rbx\n\t"
        "mov %[top], %%rsp\n\t"
        "call *%[cb]\n\t"
        "mov %%rbx, %%rsp"
        : "=a"(answer)
        : [top] "r"(top), [cb] "r"(cb)
        : "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
          "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st",
          "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "memory", "cc");
    return answer;
}

int on_stack(callback cb, void* top) { return call_on_stack(cb, (void*)((uintptr_t)top & ~(uintptr_t)15)); }

/* The same, with the frame that switched marked as the outermost one (its
   return address undefined), as coroutine libraries mark the first frame of
   a stack of their own: no unwinder reads on beyond it. */
int on_stack_outermost(callback cb, void* top) {
    int answer;
    __asm__ volatile(
        "mov %%rsp, %%rbx\n\t"
        "mov %[top], %%rsp\n\t"
        ".cfi_remember_state\n\t"
        ".cfi_undefined rip\n\t"
        "call *%[cb]\n\t"
        ".cfi_restore_state\n\t"
        "mov %%rbx, %%rsp"
        : "=a"(answer)
        : [top] "r"((void*)((uintptr_t)top & ~(uintptr_t)15)), [cb] "r"(cb)
        : "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
          "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st",
          "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "memory", "cc");
    return answer;
}

void* map_stack(size_t size) {
    const size_t guard = (size_t)sysconf(_SC_PAGESIZE);
    char* low = mmap(NULL, guard + size + guard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (low == MAP_FAILED) return NULL;
    if (mprotect(low + guard, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(low, guard + size + guard);
        return NULL;
    }
    return low + guard + size;
}

void unmap_stack(void* top, size_t size) {
    const size_t guard = (size_t)sysconf(_SC_PAGESIZE);
    munmap((char*)top - size - guard, guard + size + guard);
}

int kill_on_process_vm_readv(void) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {.len = sizeof code / sizeof code[0], .filter = code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 ? 0 : -1;
}

void* code_past_its_file(void) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    const int file = memfd_create("code", MFD_CLOEXEC);
    if (file < 0) return NULL;
    char* code = ftruncate(file, (off_t)page) == 0
                     ? mmap(NULL, 2 * page, PROT_READ | PROT_EXEC, MAP_SHARED, file, 0)
                     : MAP_FAILED;
    close(file);
    return code == MAP_FAILED ? NULL : code + page + 64;
}

/* sub $8, %rsp; call *%rdi; add $8, %rsp; ret: calls its argument. */
static const unsigned char copied_code[] = {0x48, 0x83, 0xEC, 0x08, 0xFF, 0xD7, 0x48, 0x83, 0xC4, 0x08, 0xC3};
static __thread void* copied_page;

int from_copied_code(callback cb) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    unsigned char* code = mmap(NULL, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED) return -1;
    memcpy(code, copied_code, sizeof copied_code);
    if (mprotect(code, page, PROT_READ | PROT_EXEC) != 0) {
        munmap(code, page);
        return -1;
    }
    void* const outer = copied_page;
    copied_page = code;
    const int answer = ((int (*)(callback))(void*)code)(cb);
    copied_page = outer;
    munmap(code, page);
    return answer;
}

void unmap_copied_code(void) { munmap(copied_page, (size_t)sysconf(_SC_PAGESIZE)); }

/* The page at `at` mapped readable and executable, then replaced by one that
   cannot be reached, over and over; the address stays reserved all along, so
   that no other mapping takes it meanwhile. */
static void* flap(void* at) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (;;) {
        mmap(at, page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        mmap(at, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    }
    return NULL;
}

void* start_flapping(void) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    void* at = mmap(NULL, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return NULL;
    pthread_t thread;
    if (pthread_create(&thread, NULL, flap, at) != 0) {
        munmap(at, page);
        return NULL;
    }
    pthread_detach(thread);
    return at;
}

int on_other_stack(callback cb, size_t size) {
    void* top = map_stack(size);
    if (!top) return -1;
    int answer = on_stack(cb, top);
    unmap_stack(top, size);
    return answer;
}

static int registers_a_region(void) {
    __pthread_unwind_buf_t* region = alloca(sizeof *region);
    memset(region, 0, sizeof *region);
    __pthread_register_cancel(region);
    return 0;
}

void dangling_region(void) {
    const size_t size = 1 << 20;
    void* top = map_stack(size);
    if (!top) abort();
    on_stack(registers_a_region, top);
    unmap_stack(top, size);
}
