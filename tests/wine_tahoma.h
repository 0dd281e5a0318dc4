// Wine keeps its own fonts outside the Windows folder, whose Fonts folder it leaves empty: for
// the Windows build under Wine, Wine's Tahoma is put where every Windows has it while a test
// runs (and taken away after). Nothing happens natively, or on a system that has the file.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/os.h"

struct WineTahoma {
    std::string placed;
    WineTahoma() {
        const char* windows = getenv("WINDIR");
        if (!os_backslash_separates || !windows) return;
        std::string target = std::string(windows) + "/Fonts/tahoma.ttf";
        std::error_code ec;
        if (std::filesystem::exists(target, ec)) return;
        if (std::filesystem::copy_file("Z:/usr/share/wine/fonts/tahoma.ttf", target, ec)) placed = target;
    }
    WineTahoma(const WineTahoma&) = delete;
    WineTahoma& operator=(const WineTahoma&) = delete;
    ~WineTahoma() {
        std::error_code ec;
        if (!placed.empty()) std::filesystem::remove(placed, ec);
    }
};
