// main() of the scenario program: without a viewer to drive it reports itself skipped (exit
// 77, which ctest shows as Skipped) instead of failing every scenario one by one.
#include <stdio.h>

#include <filesystem>

#include "e2e_support.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Launch launch = launch_from_environment();
    std::filesystem::path exe = std::filesystem::path(launch.dist_dir) / launch.exe_name;
    std::error_code ec;
    if (launch.dist_dir.empty() || !std::filesystem::is_regular_file(exe, ec)) {
        printf("e2e: skipped: there is no viewer at %s%s\n", exe.string().c_str(),
               launch.windows ? " (build the windows preset first)" : "");
        return 77;
    }
    e2e_install_environment();
    return RUN_ALL_TESTS();
}
