/* libqrn_startwrap: preloaded, it wraps the start routine of every thread
   that pthread_create() starts in a function of its own, as profilers and
   tracers do: the thread runs wrapped_start(), which calls the routine it was
   given. Built twice: libqrn_startwrap with unwind tables, and
   libqrn_startwrap_notables without them (as such a tracer may be built),
   through whose frame no unwinder can walk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

typedef void* (*routine)(void*);

struct start {
    routine run;
    void* argument;
};

typedef int (*create_function)(pthread_t*, const pthread_attr_t*, routine, void*);

__attribute__((noinline)) static void* wrapped_start(void* data) {
    struct start start = *(struct start*)data;
    free(data);
    void* result = start.run(start.argument);
    __asm__ volatile("" ::: "memory"); /* keeps this frame below the routine's: no tail call */
    return result;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, routine run, void* argument) {
    static create_function create;
    if (!create) create = (create_function)dlsym(RTLD_NEXT, "pthread_create");
    struct start* start = malloc(sizeof *start);
    if (!start) return create(thread, attr, run, argument);
    start->run = run;
    start->argument = argument;
    const int failed = create(thread, attr, wrapped_start, start);
    if (failed) free(start);
    return failed;
}
