// Real images through the real standard codec and the host: a good PNG arrives as B, G, R, A;
// cut or random files fail cleanly with the plug-in's own code, leaving no pictures (and, under
// the leak checker, no blocks) behind; one declaring more than the bound reads as too large.
#ifdef CATALOGUE_TEST_COMMONCODEC
#include <stb_image_write.h>
#include <stdlib.h>
#include "catalogue/plugin_discovery.h"
#include "catalogue_test_support.h"
#include "foundation/arena.h"
#include "image_writer.h"

namespace {

struct CommonCodec : testing::Test {
    static inline s64 position = -1;  // of the plug-in that decodes "png"
    static void SetUpTestSuite() {
        registry_reset();
        std::string folder = BRISALUX_DIST_DIR "/plugins/";
        plugin_discover(Str{(s64)folder.size(), folder.data()});
        for (s64 i = 0; i < plugin_list.len && position < 0; i++) {
            if (plugin_format_for(array_at<Plugin>(plugin_list, i), STR("png"))) position = i;
        }
    }
    void SetUp() override {
        ASSERT_GE(position, 0) << "commoncodec is not in " BRISALUX_DIST_DIR "/plugins/";
        EXPECT_EQ(array_at<Plugin>(plugin_list, position)->info.priority, -1);
    }
    void TearDown() override { catalogue_clear(); }

    // Decodes bytes stored as name and expects a clean failure with a non-zero plug-in code.
    void expect_clean_failure(const std::string& name, const std::vector<u8>& bytes, const std::string& label) {
        write_bytes(name, bytes);
        s64 index = catalogue_add(name.c_str());
        LogCapture log;
        load_entry(index);
        const FileEntry* entry = entry_at(index);
        EXPECT_EQ(entry->state, FILE_FAILED) << label;
        std::vector<std::string> lines = log_lines(log.text);
        // A plug-in ahead of the standard codec may decline the file first: that is no failure.
        while (lines.size() > 1 && lines[1].find(": Declined, asking the next") != std::string::npos)
            lines.erase(lines.begin() + 1);
        ASSERT_EQ(lines.size(), 3u) << label << "\n" << log.text;
        std::string fail = "[plugin_load_file:157] Plugin " + std::to_string(position) + ": Fail ";
        EXPECT_EQ(lines[1].compare(0, fail.size(), fail), 0) << label << ": " << lines[1];
        EXPECT_NE(atoi(lines[1].c_str() + fail.size()), 0) << label << ": " << lines[1];
        // The line names the file and a reason the code table knows for every shipped code.
        std::string failed = "[load_file:871] FAILED TO LOAD IMAGE " + name + ": ";
        EXPECT_EQ(lines[2].compare(0, failed.size(), failed), 0) << label << ": " << lines[2];
        std::string reason = lines[2].substr(std::min(failed.size(), lines[2].size()));
        EXPECT_NE(reason, "could not be decoded\n") << label;
        EXPECT_EQ(reason, bytes.empty() ? "empty file\n" : reason) << label;
        EXPECT_EQ(scratch_arena.pos, 0u) << label;
        expect_totals_match_catalogue();
        catalogue_clear();
    }
};

std::vector<u8> make_png(int w, int h, std::vector<u8>* rgba) {
    rgba->resize((size_t)(w * h * 4));
    for (int i = 0; i < w * h; i++) {
        (*rgba)[4 * i + 0] = (u8)(i * 37);
        (*rgba)[4 * i + 1] = (u8)(i * 11 + 5);
        (*rgba)[4 * i + 2] = (u8)(255 - i * 7);
        (*rgba)[4 * i + 3] = (u8)(i * 53 + 100);
    }
    std::vector<u8> png;
    auto append = [](void* context, void* data, int size) {
        auto* out = (std::vector<u8>*)context;
        out->insert(out->end(), (u8*)data, (u8*)data + size);
    };
    stbi_write_png_to_func(append, &png, w, h, 4, rgba->data(), w * 4);
    return png;
}

TEST_F(CommonCodec, PngArrivesAsBgra) {
    std::vector<u8> rgba;
    write_bytes("good.png", make_png(13, 7, &rgba));
    s64 index = catalogue_add("good.png");
    LogCapture log;
    load_entry(index);
    const FileEntry* entry = entry_at(index);
    ASSERT_EQ(entry->state, FILE_LOADED) << log.text;
    EXPECT_EQ(log.text, "[plugin_load_file:122] Loading file good.png...\n");
    ASSERT_EQ(entry->frame_count, 1);
    ASSERT_EQ(entry->frame.full.width, 13);
    ASSERT_EQ(entry->frame.full.height, 7);
    std::vector<u8> expected(rgba);
    for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(std::vector<u8>(entry->frame.full.pixels, entry->frame.full.pixels + expected.size()), expected);
    expect_totals_match_catalogue();
}

TEST_F(CommonCodec, AFileIsDecodedAsWhatItHoldsWhateverItsName) {
    std::vector<u8> rgba;
    std::vector<u8> png = make_png(5, 4, &rgba);
    write_bytes("png_inside.jpg", png);
    s64 index = catalogue_add("png_inside.jpg");
    LogCapture log;
    load_entry(index);
    const FileEntry* entry = entry_at(index);
    EXPECT_EQ(entry->state, FILE_LOADED) << log.text;
    EXPECT_EQ(entry->width, 5);
    EXPECT_EQ(log.text, "[plugin_load_file:122] Loading file png_inside.jpg...\n"
                        "[plugin_load_file:140] Named .jpg but holds PNG data: decoded as .png\n");
    catalogue_clear();

    // A name that agrees with the content says nothing more.
    write_bytes("plain.png", png);
    index = catalogue_add("plain.png");
    LogCapture quiet;
    load_entry(index);
    EXPECT_EQ(entry_at(index)->state, FILE_LOADED);
    EXPECT_EQ(quiet.text, "[plugin_load_file:122] Loading file plain.png...\n");
    expect_totals_match_catalogue();
}

TEST_F(CommonCodec, EveryCutBeforeTheEndChunkFailsCleanly) {
    std::vector<u8> rgba;
    std::vector<u8> png = make_png(13, 7, &rgba);
    ASSERT_GT(png.size(), 12u);
    // The last 12 bytes are the IEND chunk, which a decoder may do without.
    for (size_t cut = 0; cut < png.size() - 12; cut++) {
        expect_clean_failure("cut.png", std::vector<u8>(png.begin(), png.begin() + (long)cut), "cut at " + std::to_string(cut));
        if (HasFatalFailure()) return;
    }
}

// A PNG declaring 70000 x 70000 pixels in a few bytes (the header's CRC right) is larger than the
// viewer holds, and the user reads so, not that the file is damaged.
TEST_F(CommonCodec, APngBeyondThePixelBoundIsTooLarge) {
    std::vector<u8> png = png_file({ihdr_chunk(70000, 70000, 8, 6), {"IDAT", zlib_bytes(Bytes(64, 0))}, iend_chunk()});
    for (const char* name : {"huge.png", "huge_png.jpg"}) {
        SCOPED_TRACE(name);
        write_bytes(name, png);
        s64 index = catalogue_add(name);
        LogCapture log;
        load_entry(index);
        const FileEntry* entry = entry_at(index);
        EXPECT_EQ(entry->state, FILE_FAILED);
        EXPECT_EQ(entry->failure, FAILURE_TOO_LARGE);
        std::vector<std::string> lines = log_lines(log.text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string("[load_file:871] FAILED TO LOAD IMAGE ") + name + ": too large\n") << log.text;
        catalogue_clear();
    }
}

TEST_F(CommonCodec, RandomBytesFailCleanlyUnderEveryExtension) {
    const char* exts[] = {"bmp", "png", "apng", "jpg", "jpeg", "psd", "tga", "ppm", "pgm"};
    for (const char* ext : exts) {
        for (u32 seed = 1; seed <= 8; seed++) {
            u32 x = seed;
            std::vector<u8> bytes(64 + seed * 29);
            for (u8& b : bytes) {
                x = x * 1664525u + 1013904223u;
                b = (u8)(x >> 24);
            }
            expect_clean_failure(std::string("random.") + ext, bytes, std::string(ext) + " seed " + std::to_string(seed));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
#endif
