// tools/boundarycheck/native_record.cpp: writes the module's side of the
// boundary (native_record.h) to the file named by its argument, or to
// standard output. Built from the module's own headers and the generated walk
// (boundary_record.gen.cpp); it binds nothing and starts no runtime.
#include <cstdio>
#include <string>

#include "native_record.h"

int main(int argc, char** argv) {
    std::string out;
    BoundaryRecorder recorder(out);
    record_boundary(recorder);
    FILE* f = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f != stdout) ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
