// The Windows seam's fonts for a character: the font DirectWrite's system font fallback picks
// comes first, whatever its file is called and wherever it lies, and the fixed list of the Fonts
// folder follows as the last resort, with no file named twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/os.h"
#include "foundation/win32_api.h"
#include "wine_tahoma.h"

namespace {

const wchar_t FONTS_KEY[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t FONT_VALUE[] = L"Brisalux Test Sans (TrueType)";

// A copy of Wine's Tahoma installed the way a user installs a font, in the user's own font
// folder under a file name of its own (no fixed list knows it), and entered in the system's
// list of fonts, while the test runs. Wine's DirectWrite reads the machine's list only
// (Windows' reads the user's list too), so it is entered there. DirectWrite reads the list once
// per process, when its font collection is first made: so before any lookup of this program.
struct InstalledFont {
    std::string path;  // '/' separators
    bool entered = false;
    InstalledFont() {
        const char* local = getenv("LOCALAPPDATA");
        if (!local) return;
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::path(local) / "Microsoft" / "Windows" / "Fonts";
        std::filesystem::create_directories(folder, ec);
        std::filesystem::path file = folder / "brisalux-test-sans.ttf";
        if (!std::filesystem::copy_file("Z:/usr/share/wine/fonts/tahoma.ttf", file,
                                        std::filesystem::copy_options::overwrite_existing, ec))
            return;
        std::wstring wide = file.wstring();
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FONTS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0) return;
        entered = RegSetValueExW(key, FONT_VALUE, 0, REG_SZ, (const BYTE*)wide.c_str(),
                                 (DWORD)((wide.size() + 1) * sizeof(wchar_t))) == 0;
        RegCloseKey(key);
        path = file.generic_string();
    }
    InstalledFont(const InstalledFont&) = delete;
    InstalledFont& operator=(const InstalledFont&) = delete;
    ~InstalledFont() {
        HKEY key = nullptr;
        if (entered && RegOpenKeyExW(HKEY_LOCAL_MACHINE, FONTS_KEY, 0, KEY_SET_VALUE, &key) == 0) {
            RegDeleteValueW(key, FONT_VALUE);
            RegCloseKey(key);
        }
        // DirectWrite may keep the file open for the rest of the process: then it stays.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c | 0x20);
    return s;
}

// Under Wine DirectWrite's system fallback names Tahoma for Latin letters, and families absent
// here for most other scripts (Noto Sans Arabic, Noto Sans CJK SC) and none for emoji; Windows'
// names Segoe UI, Segoe UI Emoji and the like. Each case holds on both.
TEST(SystemFonts, TheSystemFallbackFontFirstTheFontsFolderLast) {
    InstalledFont installed;
    ASSERT_TRUE(installed.entered) << "the test font could not be installed";
    WineTahoma tahoma;
    const char* windows = getenv("WINDIR");
    ASSERT_NE(windows, nullptr);
    std::string folder_tahoma = lower(std::filesystem::path(std::string(windows) + "/Fonts/tahoma.ttf").generic_string());
    struct Case {
        const char* name;
        u32 codepoint;
        bool installed_first;  // the font installed above is DirectWrite's choice
    } cases[] = {
        {"a Latin letter: the installed Tahoma, under its own file name", 0xE9, true},
        {"an emoji: whatever DirectWrite picks, then the Fonts folder", 0x1F984, false},
        {"an Arabic letter", 0x0627, false},
    };
    for (const Case& c : cases) {
        OsFontFile files[8];
        s64 n = os_fonts_for_character(c.codepoint, files, ARRAY_COUNT(files));
        ASSERT_GT(n, 0) << c.name;
        for (s64 i = 0; i < n; ++i) {
            std::printf("U+%04X: %lld %s (%d)\n", c.codepoint, (long long)i, files[i].path, files[i].index);
            EXPECT_FALSE(files[i].colour_bitmap) << c.name;
            EXPECT_EQ(std::string(files[i].path).find('\\'), std::string::npos) << files[i].path;
            for (s64 k = 0; k < i; ++k)
                EXPECT_FALSE(lower(files[k].path) == lower(files[i].path) && files[k].index == files[i].index)
                    << c.name << ": " << files[i].path << " named twice";
        }
        if (c.installed_first) {
            EXPECT_EQ(lower(files[0].path), lower(installed.path)) << c.name;
        }
        // The fixed list's last resort closes the list.
        EXPECT_EQ(lower(files[n - 1].path), folder_tahoma) << c.name;
    }
    // Asked for none, the seam names none.
    OsFontFile unused[1];
    EXPECT_EQ(os_fonts_for_character(0xE9, unused, 0), 0);
    // A character DirectWrite cannot be asked about (a lone surrogate) still gets the fixed list.
    OsFontFile files[4];
    s64 n = os_fonts_for_character(0xD800, files, ARRAY_COUNT(files));
    ASSERT_GT(n, 0);
    EXPECT_EQ(lower(files[n - 1].path), folder_tahoma);
}

}  // namespace
