// The converter's command line as the recording stand-in receives it: the density rule for each
// scale, the input copy holding exactly the file's bytes under the registered extension, and the
// result read back from the converter's BMP; and which converter is started: only one found
// through an absolute folder of PATH, never one planted in the current folder.
#include <math.h>

#include <filesystem>

#include "convert_test.h"

namespace {

TEST(ConvertRegistration, ElevenFormatsAtTheLowestPriorityWithSvgAsVector) {
    const CodecEntry* plugin = convertbridge();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->info.priority, -9999);
    const char* expected[] = {"jxl", "avif", "webp", "ico", "ani", "cur", "png", "jpg", "jpeg", "gif", "svg"};
    ASSERT_EQ(plugin->info.format_count, 11);
    for (int i = 0; i < 11; i++) {
        const PluginFormat& f = plugin->info.formats[i];
        EXPECT_EQ(std::string(f.ext, (size_t)f.ext_len), expected[i]);
        EXPECT_EQ(f.flags, i == 10 ? (uint64_t)PLUGIN_FORMAT_VECTOR : 0u) << expected[i];
    }
}

TEST_F(StandinTest, CommandLineCarriesTheDensityOfTheScale) {
    struct Case {
        const char* ext;
        double scale;
        int density;  // 0: no -density option
    } cases[] = {
        {"svg", 1.0, 0}, {"svg", 2.0, 192}, {"svg", 0.5, 48}, {"svg", NAN, 0}, {"svg", 4.0, 384}, {"gif", 1.0, 0},
    };
    Bytes file = {'<', 's', 'v', 'g', 0, 1, 2, 255, '>'};
    for (const Case& c : cases) {
        std::string label = std::string(c.ext) + " at " + std::to_string(c.scale);
        std::remove((work + "/standin.log").c_str());
        std::string kept = work + "/kept_input";
        test_set_env("STANDIN_KEEP_INPUT", kept.c_str());
        DecodeResult r = convert_decode(convertbridge(), c.ext, file, c.scale);
        ASSERT_EQ(r.code, 0) << label;
        EXPECT_EQ(r.problem, "") << label;
        EXPECT_EQ(calls(), (std::vector<std::string>{expected_call("magick", c.density, c.ext)})) << label;
        EXPECT_EQ(read_bytes(kept), file) << label << ": the converter's input";
        ASSERT_EQ(r.width, 7) << label;
        ASSERT_EQ(r.height, 5) << label;
        EXPECT_TRUE(pixels_near(r.frames[0], bmp_image)) << label << ": the BMP, top row first, alpha kept";
        EXPECT_EQ(r.delays, std::vector<uint64_t>{0}) << label;
        EXPECT_EQ(host_counters.blocks_taken, 1) << label;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << label;
    }
}

// A folder of pictures may hold a program named like the converter. Reached only through the
// current folder (by relative PATH entries, or as the place a start by name looks first), it is
// never started: the converter comes from the absolute folder after them, or is not installed.
TEST_F(StandinTest, APlantedConverterInTheCurrentFolderIsNeverStarted) {
    const std::filesystem::path before = std::filesystem::current_path();
    for (bool on_path : {true, false}) {
        const char* label = on_path ? "a converter on PATH" : "no converter on PATH";
        std::remove((work + "/standin.log").c_str());
        ASSERT_TRUE(standin_plant(work + "/pictures", on_path)) << label;
        DecodeResult r;
        printed_by([&] { r = convert_decode(convertbridge(), "webp", {'R', 'I', 'F', 'F'}); });
        std::filesystem::current_path(before);
        standin_restore();
        if (on_path) {
            EXPECT_EQ(r.code, 0) << label;
            EXPECT_EQ(calls(), std::vector<std::string>{expected_call("magick", 0, "webp")}) << label;
        } else {
            EXPECT_EQ(r.code, 5) << label << ": CONVERT_NOT_INSTALLED";
            EXPECT_EQ(calls(), std::vector<std::string>{}) << label;
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << label;
    }
}

}  // namespace
