/* qrn_sanitize_probe asan|ubsan: commits one fault of the named kind, so that
 * tools/test-sanitize can check that such a report reaches its report folder
 * before it trusts an empty folder after the tests. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "asan") == 0) {
        char* volatile block = malloc(8);
        block[8 + argc - 2] = 1; /* one past the end */
        free(block);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "ubsan") == 0) {
        volatile int big = INT_MAX;
        big = big + argc - 1; /* signed overflow */
        return big == 0;
    }
    fprintf(stderr, "usage: qrn_sanitize_probe asan|ubsan\n");
    return 2;
}
