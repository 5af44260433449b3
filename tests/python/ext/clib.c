/* libqrn_clib: a C library that finishes work of its own as the process
   exits, in its destructor (run by exit() after the interpreter's end), for
   the tests to call through ctypes:

     locked_call(cb)     calls cb with the library's lock held; the lock is
                         let go by a cleanup handler (pthread_cleanup_push),
                         so a thread ended inside cb lets it go as it unwinds
     start_worker(cb)    starts a thread of the library's own that calls cb;
                         0 when it started
     call(cb)            calls cb from a frame of the library's own
     alt_call(cb, flags) calls cb in a signal handler that runs on an
                         alternate signal stack lying in a frame of the
                         library's own (a local array, sigaltstack() with
                         `flags`, 0 or SS_AUTODISARM, SA_ONSTACK, the signal
                         sent to the calling thread); answers 0, -1 when the
                         handler could not be set
     locked_alt_call(cb, flags)
                         alt_call(cb, flags) with the library's lock held,
                         let go as in locked_call
     alt_chain(cb, count)
                         calls cb in the innermost of `count` (1 to 8) signal
                         handlers, each raised inside the one before and run
                         on an alternate signal stack of its own further out
                         than the last (in a local array of the library's
                         frame, or of the innermost with_alt_stacks() frame
                         of the calling thread; registered with SS_AUTODISARM
                         so that the next can be registered while a handler
                         runs); answers 0, -1 when a handler could not be set
     with_alt_stacks(cb) calls cb from a frame of the library's own whose
                         local array holds the stacks of the calling thread's
                         alt_chain() calls meanwhile (further out than any
                         frame cb's code makes); answers cb's answer
     call_holding(cb, word)
                         calls cb from a frame of the library's own whose
                         locals hold `word` (an address) many times over
     count_stopped()     has the destructor count, last, the process's other
                         threads that block every signal a thread can block
                         (as one stopped for good does), and write
                         "stopped: N" on stdout

   At exit the destructor takes the lock and writes "flushed" (once
   locked_call ran), and joins the worker and writes "joined" (once it
   started), each on stdout. A lock still held or a worker that never ends
   keeps the process from ending. cb answers an int (a ctypes callback).
   Also built without unwind tables (libqrn_clib_notables). */
#define _GNU_SOURCE
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int (*callback)(void);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int locked_once;
static pthread_t worker;
static int worker_started;

static void unlock(void* mutex) { pthread_mutex_unlock(mutex); }

int locked_call(callback cb) {
    int answer;
    pthread_mutex_lock(&lock);
    locked_once = 1;
    pthread_cleanup_push(unlock, &lock);
    answer = cb();
    pthread_cleanup_pop(1);
    return answer;
}

int call(callback cb) {
    const int answer = cb();
    __asm__ volatile("" ::: "memory"); /* keeps this frame below cb's: no tail call */
    return answer;
}

static __thread callback on_signal;

static void run_on_signal(int signal) {
    (void)signal;
    on_signal();
    __asm__ volatile("" ::: "memory"); /* keeps this frame below cb's: no tail call */
}

/* Raises SIGUSR2 on the calling thread, `handler` running on `stack` (with
   SA_ONSTACK and `flags`); the thread's alternate stack and the signal's
   action are given back after. 0, -1 when the handler could not be set. */
static int raise_on(void (*handler)(int), stack_t stack, int flags) {
    struct sigaction action = {.sa_handler = handler, .sa_flags = SA_ONSTACK | flags}, was;
    stack_t before;
    sigemptyset(&action.sa_mask);
    if (sigaltstack(&stack, &before) != 0) return -1;
    if (sigaction(SIGUSR2, &action, &was) != 0) {
        sigaltstack(&before, NULL);
        return -1;
    }
    pthread_kill(pthread_self(), SIGUSR2);
    sigaction(SIGUSR2, &was, NULL);
    sigaltstack(&before, NULL);
    return 0;
}

int alt_call(callback cb, int flags) {
    char alternate[256 * 1024];
    on_signal = cb;
    return raise_on(run_on_signal, (stack_t){.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = flags},
                    0);
}

#ifndef SS_AUTODISARM
#define SS_AUTODISARM (1U << 31)
#endif
#define CHAIN_STACK (256 * 1024)
#define CHAIN_MOST 8

static __thread char* chain_stacks;  /* those of the innermost with_alt_stacks(), if any */
static __thread char* chain_in_use;
static __thread int chain_count, chain_left;

static void run_in_chain(int signal) {
    (void)signal;
    if (--chain_left > 0) {
        stack_t stack = {.ss_sp = chain_in_use + (chain_count - chain_left) * CHAIN_STACK,
                         .ss_size = CHAIN_STACK,
                         .ss_flags = (int)SS_AUTODISARM};
        if (sigaltstack(&stack, NULL) == 0) pthread_kill(pthread_self(), SIGUSR2);
    } else {
        on_signal();
    }
    __asm__ volatile("" ::: "memory"); /* keeps this frame below cb's: no tail call */
}

int alt_chain(callback cb, int count) {
    char own[chain_stacks ? 1 : CHAIN_MOST * CHAIN_STACK];
    char* const stacks = chain_stacks ? chain_stacks : own;
    if (count < 1 || count > CHAIN_MOST) return -1;
    on_signal = cb;
    chain_in_use = stacks;
    chain_count = chain_left = count;
    const int raised = raise_on(
        run_in_chain, (stack_t){.ss_sp = stacks, .ss_size = CHAIN_STACK, .ss_flags = (int)SS_AUTODISARM}, SA_NODEFER);
    __asm__ volatile("" ::: "memory");
    return raised == 0 && chain_left == 0 ? 0 : -1;
}

int with_alt_stacks(callback cb) {
    char stacks[CHAIN_MOST * CHAIN_STACK];
    char* const outer = chain_stacks;
    chain_stacks = stacks;
    const int answer = cb();
    chain_stacks = outer;
    __asm__ volatile("" ::: "memory");
    return answer;
}

int locked_alt_call(callback cb, int flags) {
    int answer;
    pthread_mutex_lock(&lock);
    locked_once = 1;
    pthread_cleanup_push(unlock, &lock);
    answer = alt_call(cb, flags);
    pthread_cleanup_pop(1);
    return answer;
}

int call_holding(callback cb, void* word) {
    void* volatile held[64];
    for (int i = 0; i < 64; ++i) held[i] = word;
    const int answer = cb();
    __asm__ volatile("" ::: "memory");
    return answer + (held[0] != word);
}

static void* run(void* cb) {
    ((callback)cb)();
    return NULL;
}

int start_worker(callback cb) {
    worker_started = pthread_create(&worker, NULL, run, (void*)cb) == 0;
    return worker_started ? 0 : -1;
}

static int counting;

void count_stopped(void) { counting = 1; }

/* The SigBlk line of /proc/self/task/<task>/status ("self" for the calling
   thread), or an empty line. */
static void blocked_line(const char* task, char* line, size_t size) {
    char path[320];
    snprintf(path, sizeof path, "/proc/%s/status", task);
    FILE* status = fopen(path, "r");
    line[0] = '\0';
    while (status && fgets(line, (int)size, status))
        if (strncmp(line, "SigBlk:", 7) == 0) break;
    if (status) fclose(status);
}

static void count(void) {
    sigset_t all, before;
    char everything[128], line[128], task[300];
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    blocked_line("thread-self", everything, sizeof everything);
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    int stopped = 0;
    DIR* tasks = opendir("/proc/self/task");
    struct dirent* entry;
    while (tasks && (entry = readdir(tasks))) {
        if (entry->d_name[0] == '.') continue;
        snprintf(task, sizeof task, "self/task/%s", entry->d_name);
        blocked_line(task, line, sizeof line);
        stopped += strcmp(line, everything) == 0;
    }
    if (tasks) closedir(tasks);
    printf("stopped: %d\n", stopped);
    fflush(stdout);
}

__attribute__((destructor)) static void finish(void) {
    if (locked_once) {
        pthread_mutex_lock(&lock);
        fputs("flushed\n", stdout);
        fflush(stdout);
        pthread_mutex_unlock(&lock);
    }
    if (worker_started) {
        pthread_join(worker, NULL);
        fputs("joined\n", stdout);
        fflush(stdout);
    }
    if (counting) count();
}
