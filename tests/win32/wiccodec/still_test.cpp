// Still pictures through the plug-in against the reference decodes of other decoders: JPEG
// (baseline, progressive, the eight EXIF orientations), TIFF (16 bits, pages, orientation from
// its own directory), icons at their largest size, an RLE8 BMP, JPEG XR and DDS; and a large
// JPEG written straight into the one block the host keeps.
#include "wic_test.h"

namespace {

struct StillCase {
    std::string file, ext, reference;
    // Two JPEG decoders agree only within the rounding of their inverse transforms and chroma
    // upsampling; lossless formats agree exactly, 16-bit samples within the rounding to 8 bits.
    int tolerance;
};

std::vector<StillCase> still_cases() {
    std::vector<StillCase> cases = {
        {"baseline.jpg", "jpg", "baseline.ref.ppm", 3},
        {"progressive.jpg", "jpeg", "progressive.ref.ppm", 3},
        {"sixteen.tif", "tif", "sixteen.ref.pam", 1},
        {"pages.tif", "tiff", "pages.ref.pam", 0},
        {"sizes.ico", "ico", "sizes.ref.pam", 0},
        {"png_entry.ico", "ico", "png_entry.ref.pam", 0},
        {"rle8.bmp", "bmp", "rle8.ref.pam", 0},
        {"photo.jxr", "jxr", "photo.ref.pam", 1},
        {"plain.dds", "dds", "plain.ref.pam", 0},
    };
    for (int o = 1; o <= 8; o++) {
        std::string stem = "orient" + std::to_string(o);
        cases.push_back({stem + ".jpg", "jpg", stem + ".ref.pam", 3});
        cases.push_back({stem + ".tif", "tif", stem + ".tif.ref.pam", 0});
    }
    return cases;
}

TEST(WicStill, DecodesLikeTheReferenceDecoder) {
    for (const StillCase& c : still_cases()) {
        SCOPED_TRACE(c.file);
        DecodeResult result = wic_decode(c.ext.c_str(), fixture(c.file));
        ASSERT_EQ(result.code, 0);
        EXPECT_EQ(result.problem, "");
        ASSERT_EQ(result.frames.size(), 1u);
        EXPECT_EQ(result.delays[0], 0u);
        EXPECT_TRUE(picture_near(result.frames[0], result.width, result.height, reference(c.reference), c.tolerance));
    }
}

// Orientations 5 to 8 swap the sides: the stored 32 x 48 picture shows 48 x 32.
TEST(WicStill, QuarterTurnsSwapTheSides) {
    for (const char* file : {"orient5.jpg", "orient6.jpg", "orient7.jpg", "orient8.jpg", "orient6.tif"}) {
        DecodeResult result = wic_decode("jpg", fixture(file));
        ASSERT_EQ(result.code, 0) << file;
        EXPECT_EQ(result.width, 48) << file;
        EXPECT_EQ(result.height, 32) << file;
    }
}

// The picture is the one block the host keeps: no staging copy of it in the scratch arena, and no
// second heap block.
TEST(WicStill, LargeJpegIsWrittenStraightIntoTheHostBlock) {
    DecodeResult result = wic_decode("jpg", fixture("large.jpg"));
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.problem, "");
    ASSERT_EQ(result.width, 2048);
    ASSERT_EQ(result.height, 1536);
    EXPECT_EQ(host_counters.blocks_taken, 1);
    const uint64_t picture_bytes = 2048ull * 1536 * 4;
    EXPECT_LT(host_counters.scratch_bytes, picture_bytes / 16) << "a copy of the picture went through the scratch arena";
}

}  // namespace
