// Where the plug-in keeps its temporary files, through the recording stand-in: every call works
// in a folder made for it alone (two viewers converting at once must never share a name), the
// folder goes with everything in it however the call ends, and a temporary folder whose name
// holds characters outside the ANSI code page works end to end.
#include <filesystem>

#include "convert_test.h"

namespace {

const Bytes FILE_BYTES = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};

// The two quoted paths of a recorded call, in order (input, output); on POSIX the last two
// argument lines before the folder's mode.
std::vector<std::string> paths_of(const std::string& record) {
    std::vector<std::string> paths;
    size_t at = 0;
    while ((at = record.find("brisalux_magick_temp.", at)) != std::string::npos) {
        size_t start = record.find_last_of("\"\n", at);
        size_t end = record.find_first_of("\"\n", at);
        start = start == std::string::npos ? 0 : start + 1;
        paths.push_back(record.substr(start, (end == std::string::npos ? record.size() : end) - start));
        at = end == std::string::npos ? record.size() : end;
    }
    return paths;
}

TEST_F(StandinTest, EveryCallHasAFolderOfItsOwn) {
    for (int i = 0; i < 2; i++) {
        DecodeResult r = convert_decode(convertbridge(), "gif", FILE_BYTES);
        ASSERT_EQ(r.code, 0) << "call " << i;
    }
    std::vector<std::string> raw = records();
    ASSERT_EQ(raw.size(), 2u);
    std::vector<std::string> first = paths_of(raw[0]), second = paths_of(raw[1]);
    ASSERT_EQ(first.size(), 2u) << raw[0];
    ASSERT_EQ(second.size(), 2u) << raw[1];
    EXPECT_NE(first[0], second[0]) << "the input copies of two calls share a name";
    EXPECT_NE(first[1], second[1]) << "the outputs of two calls share a name";
    // Each in a folder of its own right in the temporary folder.
    std::vector<std::string> want(2, expected_call("magick", 0, "gif"));
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StandinTest, NothingIsLeftBehindWhateverTheEnd) {
    // The converter writes numbered BMPs beside its output each time, as it does for a file of
    // several images; then succeeds, fails, or runs past the time bound.
    test_set_env("STANDIN_LITTER", "1");
    struct Case {
        const char* mode;
        int32_t code;
    } cases[] = {{"bmp", 0}, {"exit1", 1}, {"sleep", 4}};
    for (const Case& c : cases) {
        set_mode(c.mode);
        DecodeResult r;
        printed_by([&] { r = convert_decode(convertbridge_quick(), "ico", FILE_BYTES); });
        EXPECT_EQ(r.code, c.code) << c.mode;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.mode;
    }
    EXPECT_EQ(calls().size(), 3u);
}

TEST_F(StandinTest, TemporaryFolderOutsideTheAnsiCodePage) {
    // "Ünïcødé 日本" in UTF-8: the last two characters are in no ANSI code page of Western Europe.
    const std::string folder = work + "/\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";
    std::filesystem::create_directories(utf8_path(folder));
    ASSERT_TRUE(std::filesystem::is_directory(utf8_path(folder)));
    temp_folder_set(folder);
    std::string kept = work + "/kept_input";
    test_set_env("STANDIN_KEEP_INPUT", kept.c_str());

    DecodeResult r = convert_decode(convertbridge(), "webp", FILE_BYTES);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.width, 7);
    ASSERT_EQ(r.height, 5);
    EXPECT_TRUE(pixels_near(r.frames[0], bmp_image));
    EXPECT_EQ(read_bytes(kept), FILE_BYTES) << "the converter's input";
    EXPECT_EQ(calls(), std::vector<std::string>{expected_call("magick", 0, "webp")})
        << "the call's folder right in the temporary folder, its name whole";
    EXPECT_EQ(files_below(folder), std::vector<std::string>{});
}

}  // namespace
