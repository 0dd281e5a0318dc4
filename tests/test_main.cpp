// The one main() of every unit-test program: the OS seam is set up before any test runs,
// exactly as the viewer's own entry does.
#include <gtest/gtest.h>
#include "foundation/os.h"

// Read by the leak checker of sanitized builds (ignored elsewhere): fontconfig keeps its
// configuration, made on first use, in blocks it never releases for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    os_init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
