// A library of the test plug-in's own, installed beside it and found
// through its RUNPATH ("$ORIGIN"): it names the plug-in, and its
// constructor writes "constructed part" into the marker file, so that a
// test can tell whether it ran.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void Constructed() {
    const char* path = std::getenv("QV_TEST_PLUGIN_MARKER");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fputs("constructed part\n", file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* QVTestPartName() {
    return "Test plug-in with its own library";
}
