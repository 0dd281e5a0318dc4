// The one main() of every unit-test program: the OS seam is set up before any test runs,
// exactly as the viewer's own entry does.
#include <gtest/gtest.h>
#include "foundation/os.h"

int main(int argc, char** argv) {
    os_init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
