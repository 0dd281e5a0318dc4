// Strings in arenas, formatting in chunks, the executable path rules and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/file.h"
#include "foundation/os.h"
#include "foundation/str.h"

namespace {

// Reserves 256 pages and starts with one page committed, so a test can grow its arena past the
// first commit without running out.
struct StrArena {
    Arena arena;
    StrArena() { EXPECT_TRUE(arena_init(&arena, 256 * page_size, page_size)); }
};

// Goes by the length and not by the terminator, which is why the tests check the zero byte
// separately. Results that failed have a null pointer and are compared by field instead.
std::string s(Str v) { return std::string(v.data, (size_t)v.len); }

// The list ends at an entry whose pointer is null, not at one of length zero: the empty literal
// adds nothing and "cde" still follows it, giving 5 bytes. With the terminator that is 6, rounded
// up to a block of 8.
TEST(StrConcat, JoinsUpToTheFirstNullEntry) {
    StrArena t;
    Str list[] = {STR("ab"), STR(""), STR("cde"), Str{0, nullptr}, STR("never")};
    Str r = str_concat(&t.arena, list);
    EXPECT_EQ(s(r), "abcde");
    EXPECT_EQ(r.data[r.len], 0);
    EXPECT_EQ(arena_block_size(r.data), 8u);
    EXPECT_EQ(t.arena.last, r.data);
}

// The block is the length plus one, rounded up to a multiple of 8: 7 characters fill 8 bytes
// exactly, 8 need 9 and so get 16, and 16 need 17 and get 24.
TEST(StrConcat, BlockSizeLeavesRoomForTheTerminator) {
    StrArena t;
    struct Case { const char* text; u64 block; } cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {"123456789abcdef0", 24}};
    for (const Case& c : cases) {
        u64 pos = t.arena.pos;
        Str list[] = {str_from(c.text), Str{}};
        Str r = str_concat(&t.arena, list);
        ASSERT_NE(r.data, nullptr) << c.text;
        EXPECT_EQ(arena_block_size(r.data), c.block) << c.text;
        // Each block costs 8 bytes of the arena beyond its own size, so the text of 8 characters
        // moves the position by 16 + 8 = 24.
        EXPECT_EQ(t.arena.pos - pos, c.block + 8) << c.text;
        EXPECT_EQ(r.data[r.len], 0) << c.text;
    }
}

// The text alone is as long as the whole arena, so the terminator can no longer fit. The failed
// call must leave the position at 0, with nothing half reserved.
TEST(StrConcat, FullArenaGivesTheEmptyStr) {
    Arena a;
    ASSERT_TRUE(arena_init(&a, page_size, page_size));
    std::string big(page_size, 'x');
    Str list[] = {Str{(s64)big.size(), big.data()}, Str{}};
    Str r = str_concat(&a, list);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(a.pos, 0u);
}

TEST(ArenaPrintf, FormatsIntoBlocksSizedLikeConcat) {
    StrArena t;
    struct Case { const char* expect; u64 block; } cases[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}};
    for (const Case& c : cases) {
        u64 pos = t.arena.pos;
        Str r = arena_printf(&t.arena, "%s", c.expect);
        EXPECT_EQ(s(r), c.expect);
        EXPECT_EQ(arena_block_size(r.data), c.block) << c.expect;
        EXPECT_EQ(t.arena.pos - pos, c.block + 8) << c.expect;
        EXPECT_EQ(r.data[r.len], 0);
        EXPECT_EQ(t.arena.last, r.data) << c.expect;  // the text is the newest block
    }
    // The precision of "%.*s" is taken from the arguments before the pointer, so 3 cuts "abcdef"
    // to "abc". This is how a Str without a terminator can be printed.
    Str r = arena_printf(&t.arena, "[%s:%i] %.*s", "load_file", 42, 3, "abcdef");
    EXPECT_EQ(s(r), "[load_file:42] abc");
}

TEST(ArenaPrintf, LongTextSpansChunksContiguously) {
    StrArena t;
    std::string expect;
    // 10 numbers of one digit, 90 of two and 400 of three, each with a comma, make 20 + 270 + 1600
    // = 1890 characters.
    for (int i = 0; i < 500; ++i) expect += std::to_string(i) + ",";
    ASSERT_GT(expect.size(), 1500u);
    arena_push(&t.arena, page_size - 300);  // the text crosses a commit boundary too
    Str r = arena_printf(&t.arena, "%s", expect.c_str());
    EXPECT_EQ(s(r), expect);
    EXPECT_EQ(r.data[r.len], 0);
    // The same rounding as for a short text, so no slack from the chunks may remain: 1890 + 8 =
    // 1898, cut down to 1896.
    EXPECT_EQ(arena_block_size(r.data), (r.len + 8) & ~7ull);
}

TEST(ArenaPrintf, ArenaTooSmallGivesTheEmptyStrAndKeepsPos) {
    Arena a;
    ASSERT_TRUE(arena_init(&a, page_size, page_size));
    std::string big(page_size, 'y');
    Str r = arena_printf(&a, "%s", big.c_str());
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(a.pos, 0u);
    arena_push(&a, page_size - 100);  // not even one chunk fits now
    // Read after the push, because the push itself moves the position by more than the size asked
    // for. The refused print must return to exactly this value.
    u64 pos = a.pos;
    EXPECT_EQ(arena_printf(&a, "x").data, nullptr);
    EXPECT_EQ(a.pos, pos);
}

// The source has no zero byte after its three characters, so the terminator has to be written by
// the copy and the length alone may decide how much is read.
TEST(ArenaCopyStr, CopiesAndTerminates) {
    StrArena t;
    char bytes[] = {'a', 'b', 'c'};
    Str r = arena_copy_str(&t.arena, Str{3, bytes});
    EXPECT_EQ(s(r), "abc");
    EXPECT_NE(r.data, bytes);
    EXPECT_EQ(r.data[3], 0);
}

// The directory ends in exactly one slash, however many separators stood before the name. A path
// without a separator serves as both parts: "brisalux" gives "brisalux/" and "brisalux". Where
// backslashes separate, forward slashes do too, and the directory comes out with forward slashes
// only.
TEST(ExePath, DirectoryAndFileNameRules) {
    struct Case { const char* path; bool backslash; const char* dir; const char* name; } cases[] = {
        {"C:\\Apps\\Viewer\\\\brisalux.exe", true, "C:/Apps/Viewer/", "brisalux.exe"},
        {"C:\\Apps/mixed\\x.exe", true, "C:/Apps/mixed/", "x.exe"},
        {"/usr/lib/brisalux//brisalux", false, "/usr/lib/brisalux/", "brisalux"},
        {"/brisalux", false, "/", "brisalux"},
        {"///brisalux", false, "/", "brisalux"},
        {"brisalux", false, "brisalux/", "brisalux"},
        {"", false, "/", ""},
        // On POSIX a backslash is an ordinary byte of a name.
        {"/opt/a\\b/view\\er", false, "/opt/a\\b/", "view\\er"},
    };
    for (const Case& c : cases) {
        Str path = str_from(c.path);
        Str dir = path_directory(path, c.backslash);
        Str name = path_file_name(path, c.backslash);
        EXPECT_EQ(s(dir), c.dir) << c.path;
        EXPECT_EQ(dir.data[dir.len], 0) << c.path;
        EXPECT_EQ(s(name), c.name) << c.path;
        // Both parts are heap blocks owned by the caller, even when the name is empty.
        os_heap_free(dir.data);
        os_heap_free(name.data);
    }
}

// The second call must return the same pointer, so these strings are shared and, unlike those of
// the path functions above, are not freed by the caller.
TEST(ExePath, RunningProgramIsCachedAndConsistent) {
    Str dir = exe_directory();
    Str name = exe_file_name();
    ASSERT_GT(dir.len, 0);
    ASSERT_GT(name.len, 0);
    EXPECT_EQ(dir.data[dir.len - 1], '/');
    EXPECT_EQ(exe_directory().data, dir.data);
    // Depends on the name of the test executable: renaming that target means changing this text
    // too.
    EXPECT_NE(s(name).find("foundation_tests"), std::string::npos);
    for (s64 i = 0; os_backslash_separates && i < dir.len; ++i) EXPECT_NE(dir.data[i], '\\');
}

// A global because this sink ignores its context argument and has nowhere else to put the text.
// Tests using it must clear it first.
std::string captured;
void capture(void*, const char* text, u64 len) { captured.append(text, (size_t)len); }

TEST(Log, PrefixAndMessageAreWrittenAsGiven) {
    captured.clear();
    log_sink = capture;
    log_printf("[%s:%i] ", "switch_to_file", 7);
    log_printf("Loading folder [%.*s]\n", 4, "abcdXYZ");
    std::string long_line(1300, 'q');
    log_printf("%s|\n", long_line.c_str());
    // Reset before the comparison, so that later tests in the same process do not log into this
    // string.
    log_sink = nullptr;
    EXPECT_EQ(captured, "[switch_to_file:7] Loading folder [abcd]\n" + long_line + "|\n");
}

TEST(Log, AFileTakesTheLogUpToItsLimit) {
    std::string path = (std::filesystem::temp_directory_path() / ("brisalux_log_" + std::to_string(os_counter()) + ".log"))
                           .generic_string();
    // The file is made anew: what an earlier run left there is gone.
    write_entire_file(Str{(s64)path.size(), path.data()}, 5, "stale");
    ASSERT_TRUE(log_to_file(Str{(s64)path.size(), path.data()}, 24));
    log_printf("[%s:%i] ", "load_file", 871);
    log_printf("FAILED TO LOAD IMAGE %s: %s\n", "a.png", "not found");
    log_printf("and a line that no longer fits\n");
    Str text = read_entire_file(Str{(s64)path.size(), path.data()});
    // The limit of 24 bytes cuts inside a message: the prefix "[load_file:871] " takes 16, which
    // leaves 8 for "FAILED T". The third print adds nothing.
    EXPECT_EQ(s(text), std::string("[load_file:871] FAILED T"));
    file_data_free(text);
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace
