/* libqrn_longjmp: the error path of C libraries such as libjpeg and libpng,
   which leave a failing function by longjmp() back to where setjmp() saved
   its caller's state. Loaded by the tests through ctypes.

     fail()     leaves a function by longjmp(); answers 1
     sigfail()  the same by siglongjmp()                   */
#include <setjmp.h>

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
