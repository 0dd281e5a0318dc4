// The file named at start-up: the command-line tokenizer, the folder/name split, the path copy,
// and the start-up rules read off the executable's name and the installed memory.
#include <gtest/gtest.h>

#include <string>

#include "foundation/arena.h"
#include "foundation/os.h"
#include "shell/command_line.h"
#include "shell/main_init.h"

namespace {

Str str(const char* s) { return str_from(s); }
std::string text(Str s) { return s.data ? std::string(s.data, (size_t)s.len) : std::string("<none>"); }

TEST(CommandLine, FirstArgument) {
    struct Row {
        const char* line;
        const char* argument;  // "<none>" for no argument
    };
    const Row rows[] = {
        {R"("C:\Program Files\brisalux.exe" "D:\Pics\a b.png")", R"(D:\Pics\a b.png)"},
        {R"(brisalux.exe D:\Pics\a.png further words)", R"(D:\Pics\a.png)"},
        {R"("C:\b.exe"D:\x.png)", R"(D:\x.png)"},
        {R"("C:\b.exe""D:\x y.png")", R"(D:\x y.png)"},
        {R"(b.exe     D:\a.png   )", R"(D:\a.png)"},
        {R"(b.exe "D:\Pics\" next)", R"(D:\Pics\)"},       // a backslash before a quote is plain text
        {R"(b.exe "D:\a\\" x)", R"(D:\a\\)"},
        {R"(b.exe \"quoted\")", R"(\"quoted\")"},
        {R"(b.exe "unclosed path)", R"(unclosed path)"},    // an unclosed argument runs to the end
        {R"(b.exe "unclosed path   )", R"(unclosed path)"}, // after the line's trailing spaces are cut
        {R"(b.exe "" D:\a.png)", "<none>"},                 // an empty quoted argument is none
        {R"(b.exe ")", "<none>"},
        {R"(b.exe     )", "<none>"},
        {R"(b.exe)", "<none>"},
        {R"("C:\b.exe)", "<none>"},                         // the program token's quote never closes
        {R"("C:\b.exe D:\a.png)", "<none>"},
        {"b.exe\tD:\\a.png", "<none>"},                     // a tab does not separate
        {"b.exe D:\\a\tb.png", "D:\\a\tb.png"},
        {"", "<none>"},
        {R"("" D:\a.png)", R"(D:\a.png)"},                  // an empty quoted program token
    };
    for (const Row& row : rows) EXPECT_EQ(text(command_line_first_argument(str(row.line))), row.argument) << row.line;
    EXPECT_EQ(text(command_line_first_argument(Str{})), "<none>");
}

TEST(CommandLine, TrimCutsOnlyTrailingSpaces) {
    EXPECT_EQ(text(command_line_trim(str("  a b \t  "))), "  a b \t");
    EXPECT_EQ(text(command_line_trim(str("    "))), "");
}

TEST(CommandLine, FolderAndNameFromTheArgument) {
    struct Row {
        const char* argument;
        bool backslash_separates;
        const char* folder;
        const char* name;
    };
    const Row rows[] = {
        {R"(D:\Pics\a b.png)", true, "D:/Pics", "a b.png"},
        {R"(D:\Pics)", true, "D:", "Pics"},
        {"a.png", true, "a.png", ""},
        {R"(D:\Pics\)", true, "D:/Pics", ""},
        {R"(\\server\share\x.png)", true, "//server/share", "x.png"},
        {"/home/u/p.png", false, "/home/u", "p.png"},
        {"/p.png", false, "", "p.png"},
        {R"(/home/u/odd\name.png)", false, "/home/u", R"(odd\name.png)"},  // a plain byte on Linux
    };
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 16 * page_size, page_size));
    for (const Row& row : rows) {
        Str path = command_line_path(&arena, str(row.argument), row.backslash_separates);
        ASSERT_NE(path.data, nullptr);
        EXPECT_EQ(path.data[path.len], 0) << "NUL-terminated";
        Str folder, name;
        path_split_at_last_slash(path, &folder, &name);
        EXPECT_EQ(text(folder), row.folder) << row.argument;
        EXPECT_EQ(text(name), row.name) << row.argument;
    }
    // The argument itself is not changed.
    const char* original = R"(D:\x.png)";
    command_line_path(&arena, str(original), true);
    EXPECT_STREQ(original, R"(D:\x.png)");
}

TEST(StartUp, PortableModeFromTheExecutableName) {
    struct Row {
        const char* name;
        bool portable;
    };
    const Row rows[] = {
        {"Viewer-PORTABLE.exe", true}, {"xportablex.exe", true}, {"portable", true}, {"PoRtAbLe", true},
        {"brisalux-portable", true},   {"portabl.exe", false},   {"portabl", false}, {"port", false},
        {"", false},                   {"brisalux.exe", false},  {"portab1e.exe", false},
    };
    for (const Row& row : rows) EXPECT_EQ(name_marks_portable(str(row.name)), row.portable) << row.name;
}

TEST(StartUp, ScratchReservationFromInstalledMemory) {
    constexpr u64 GIB = 1ull << 30;
    struct Row {
        u64 installed, reserve;
    };
    const Row rows[] = {
        {16 * GIB, 2 * GIB}, {3 * GIB, 3 * GIB / 2}, {4 * GIB, 2 * GIB}, {4 * GIB + 2, 2 * GIB},
        {1 * GIB, GIB / 2},  {0, 2 * GIB},
    };
    for (const Row& row : rows) EXPECT_EQ(scratch_reserve_for(row.installed), row.reserve) << row.installed;
}

}  // namespace
