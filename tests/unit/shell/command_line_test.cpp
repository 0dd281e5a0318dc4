// The command line: the tokenizer, the options and files, the help texts, the folder/name split, the path copy,
// and the start-up rules read off the executable's name and the installed memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisalux_version.h"

#include "foundation/arena.h"
#include "foundation/os.h"
#include "shell/command_line.h"
#include "shell/main_init.h"
#include "viewer/overlays.h"

namespace {

Str str(const char* s) { return str_from(s); }
std::string text(Str s) { return s.data ? std::string(s.data, (size_t)s.len) : std::string("<none>"); }

// The arguments joined with '|', "<none>" for none.
std::string split(const char* line) {
    Arena arena;
    arena_init(&arena, 16 * page_size, page_size);
    s64 count = 0;
    // A null line is passed as a Str without data, which the splitter must accept as a line with
    // no arguments.
    Str* arguments = command_line_split(line ? str(line) : Str{}, &arena, &count);
    std::string joined;
    for (s64 i = 0; i < count; i++) joined += (i ? "|" : "") + text(arguments[i]);
    // Decided by the count rather than by the joined text. The arguments were copied into a
    // std::string above, so the result does not depend on the arena.
    return count ? joined : "<none>";
}

// The first token is the program and is never returned. A quote opens an argument only at the
// start of a token: in \"quoted\" the token starts with a backslash, so it runs to the next space
// and keeps its quotes. In "C:\b.exe""D:\x y.png" the program token ends at its closing quote and
// the next quote opens the argument, without a space between them.
TEST(CommandLine, SplitsTheArguments) {
    struct Row {
        const char* line;
        const char* arguments;  // joined with '|'
    };
    // Raw strings, so each backslash is one byte of the line; the rows with tabs use ordinary
    // literals to write the tab as an escape.
    const Row rows[] = {
        {R"("C:\Program Files\brisalux.exe" "D:\Pics\a b.png")", R"(D:\Pics\a b.png)"},
        {R"(brisalux.exe D:\Pics\a.png further words)", R"(D:\Pics\a.png|further|words)"},
        {R"("C:\b.exe"D:\x.png)", R"(D:\x.png)"},
        {R"("C:\b.exe""D:\x y.png")", R"(D:\x y.png)"},
        {R"(b.exe     D:\a.png   )", R"(D:\a.png)"},
        {R"(b.exe "D:\Pics\" next)", R"(D:\Pics\|next)"},  // a backslash before a quote is plain text
        {R"(b.exe "D:\a\\" x)", R"(D:\a\\|x)"},
        {R"(b.exe \"quoted\")", R"(\"quoted\")"},
        {R"(b.exe "a b""c d" e)", "a b|c d|e"},           // a token may follow a closing quote
        {R"(b.exe "unclosed path)", R"(unclosed path)"},    // an unclosed argument runs to the end
        {R"(b.exe "unclosed path   )", R"(unclosed path)"}, // after the line's trailing spaces are cut
        {R"(b.exe "" D:\a.png)", R"(D:\a.png)"},            // an empty quoted argument is none
        {R"(b.exe -- "-x.png" --help)", "--|-x.png|--help"},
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
    for (const Row& row : rows) EXPECT_EQ(split(row.line), row.arguments) << row.line;
    EXPECT_EQ(split(nullptr), "<none>");
}

// An unknown option outweighs a help or version request found before it, so the scan cannot stop
// at "--help". Only the first "--" ends the options: in a.png -- --help -- the last one is a file
// like the others. Empty arguments are dropped and do not count as files.
TEST(CommandLine, OptionsFilesAndTheEndOfOptions) {
    struct Row {
        std::vector<const char*> arguments;
        StartAction action;
        const char* files;  // joined with '|'; the unknown option for START_BAD_OPTION
    };
    const Row rows[] = {
        {{}, START_VIEW, ""},
        {{"a.png"}, START_VIEW, "a.png"},
        {{"c.png", "a.png", "/x/b.png"}, START_VIEW, "c.png|a.png|/x/b.png"},  // the order given
        {{"--help"}, START_HELP, ""},
        {{"a.png", "-h"}, START_HELP, ""},
        {{"--version"}, START_VERSION, ""},
        {{"--version", "--help"}, START_VERSION, ""},  // the first of them
        {{"-x.png"}, START_BAD_OPTION, "-x.png"},      // never a file before "--"
        {{"--help", "--helpme"}, START_BAD_OPTION, "--helpme"},
        {{"-"}, START_BAD_OPTION, "-"},
        {{"--", "-x.png"}, START_VIEW, "-x.png"},
        {{"a.png", "--", "--help", "--"}, START_VIEW, "a.png|--help|--"},
        {{"", "a.png", ""}, START_VIEW, "a.png"},
    };
    for (const Row& row : rows) {
        Arena arena;
        ASSERT_TRUE(arena_init(&arena, 16 * page_size, page_size));
        std::vector<Str> arguments;
        for (const char* a : row.arguments) arguments.push_back(str(a));
        // For the row without arguments the vector may give a null pointer, so the count of 0 must
        // be enough to keep the array from being read.
        StartRequest request = command_line_request(arguments.data(), (s64)arguments.size(), &arena);
        std::string context = row.arguments.empty() ? "(none)" : row.arguments[0];
        EXPECT_EQ(request.action, row.action) << context;
        std::string files;
        for (s64 i = 0; i < request.file_count; i++) files += (i ? "|" : "") + text(request.files[i]);
        // What a row's last text is compared with depends on its action. For help and version it
        // is not compared at all, so files named beside those options are left open here.
        if (row.action == START_BAD_OPTION)
            EXPECT_EQ(text(request.bad_option), row.files) << context;
        else if (row.action == START_VIEW)
            EXPECT_EQ(files, row.files) << context;
    }
}

TEST(CommandLine, HelpHoldsTheUsageAndEveryKeyOfTheReference) {
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 16 * page_size, page_size));
    std::string help = text(command_line_help_text(&arena));
    std::string usage = text(command_line_usage_text(&arena));
    EXPECT_EQ(help.rfind(usage, 0), 0u) << "the help opens with the usage";
    for (const char* option : {"--help", "--version", "--"}) EXPECT_NE(usage.find(option), std::string::npos) << option;
    for (s64 i = 0; i < help_row_count; i++) {
        // Each row on a line of its own: its input, then its action.
        size_t at = help.find(std::string("  ") + help_rows[i].input + " ");
        ASSERT_NE(at, std::string::npos) << help_rows[i].input;
        size_t line_end = help.find('\n', at);
        char action[HELP_ACTION_MAX + 1];
        EXPECT_NE(help.substr(at, line_end - at).find(text(help_row_action(help_rows[i], action))), std::string::npos)
            << help_rows[i].input;
    }
    EXPECT_EQ(text(command_line_version_text()), "Brisalux " BRISALUX_VERSION "\n");
    std::string bad = text(command_line_bad_option_text(&arena, str("-q")));
    EXPECT_EQ(bad.rfind("brisalux: unknown option -q\n", 0), 0u);
    EXPECT_NE(bad.find(usage), std::string::npos);
}

TEST(CommandLine, TrimCutsOnlyTrailingSpaces) {
    EXPECT_EQ(text(command_line_trim(str("  a b \t  "))), "  a b \t");
    EXPECT_EQ(text(command_line_trim(str("    "))), "");
}

// Two steps: the path is copied with its backslashes turned into slashes where they separate, then
// split at the last slash, which belongs to neither part. Without a slash the whole text is the
// folder and the name is empty, as for "a.png". "/p.png" gives an empty folder, not a missing one,
// so the root has to be recognised from that.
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
        // The copy must exist before the split, which looks for forward slashes only.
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

// The word may stand anywhere in the name and in any mix of cases. The short names end partway
// through it, so the comparison has to stop at the length of the name: "portabl" matches seven
// letters and is still refused.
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
    // A 64-bit constant, since 16 * GIB does not fit in 32 bits.
    constexpr u64 GIB = 1ull << 30;
    struct Row {
        u64 installed, reserve;
    };
    // Half of the installed memory, at most 2 GiB: 3 GiB gives 1.5, while 4 GiB + 2 bytes has a
    // half just over the limit and is held at 2. An installed size of 0 gives the full 2 GiB
    // instead of a reservation of nothing.
    const Row rows[] = {
        {16 * GIB, 2 * GIB}, {3 * GIB, 3 * GIB / 2}, {4 * GIB, 2 * GIB}, {4 * GIB + 2, 2 * GIB},
        {1 * GIB, GIB / 2},  {0, 2 * GIB},
    };
    for (const Row& row : rows) EXPECT_EQ(scratch_reserve_for(row.installed), row.reserve) << row.installed;
}

}  // namespace
