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

int alt_call(callback cb, int flags) {
    char alternate[256 * 1024];
    stack_t stack = {.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = flags}, before;
    struct sigaction action = {.sa_handler = run_on_signal, .sa_flags = SA_ONSTACK}, was;
    sigemptyset(&action.sa_mask);
    on_signal = cb;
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
