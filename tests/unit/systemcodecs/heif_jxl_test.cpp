// HEIF, AVIF and JPEG XL through the system codec against the libraries' own tools: heif-enc and
// heif-convert, avifenc and avifdec (never ImageMagick 6, whose AVIF decode differs at edges),
// cjxl and djxl. Rotation, mirror and crop properties, alpha, 10-bit samples, the JPEG XL
// orientation field, and an animated JPEG XL against the frames it was made from.
#include "sys_test.h"

namespace {

std::string source_png(bool alpha) {
    std::string p = work_path(alpha ? "hj_alpha.png" : "hj_opaque.png");
    write_png(p, pattern_image(48, 32, alpha));
    return p;
}

TEST(SystemHeif, HeicAsHeifConvert) {
    if (!have_tool("heif-enc") || !have_tool("heif-convert")) GTEST_SKIP() << "no heif-enc/heif-convert";
    std::string heic = work_path("still.heic"), ref = work_path("still_heic.png");
    ASSERT_TRUE(run("heif-enc -q 80 -o '" + heic + "' '" + source_png(false) + "'"));
    ASSERT_TRUE(run("heif-convert '" + heic + "' '" + ref + "'"));
    DecodeResult r = sys_decode("heic", read_bytes(heic));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(ref), 0));
}

// avifenc's transformation properties: the decode is upright and cropped, as heif-convert
// (which applies them) shows it; avifdec, which writes the stored pixels, checks the plain one.
TEST(SystemHeif, AvifTransformationsAlphaAndDepth) {
    if (!have_tool("avifenc") || !have_tool("avifdec") || !have_tool("heif-convert")) GTEST_SKIP() << "no avif tools";
    const struct {
        const char* name;
        const char* options;
        bool alpha;
        int64_t width, height;
        int tolerance;
    } cases[] = {
        {"plain, against avifdec", "-s 8 --min 0 --max 10", false, 48, 32, 1},
        {"alpha, against avifdec", "-s 8 --min 0 --max 10", true, 48, 32, 1},
        {"10-bit brought to 8, against avifdec", "-s 8 -d 10 --min 0 --max 10", false, 48, 32, 2},
        {"a quarter turn", "-s 8 --irot 1", false, 32, 48, 1},
        {"mirrored left to right", "-s 8 --imir 1", false, 48, 32, 1},
        {"cropped", "-s 8 --crop 8,4,24,20", false, 24, 20, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string avif = work_path("t.avif"), ref = work_path("t_avif.png");
        ASSERT_TRUE(run("avifenc " + std::string(c.options) + " '" + source_png(c.alpha) + "' '" + avif + "'"));
        bool stored = std::string(c.name).find("avifdec") != std::string::npos;
        ASSERT_TRUE(run(stored ? "avifdec -d 8 '" + avif + "' '" + ref + "'" : "heif-convert '" + avif + "' '" + ref + "'"));
        DecodeResult r = sys_decode("avif", read_bytes(avif));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(ref), c.tolerance));
    }
}

TEST(SystemHeif, DamagedAndDeclined) {
    std::string heic = work_path("bad.heic");
    ASSERT_TRUE(run("heif-enc -q 50 -o '" + heic + "' '" + source_png(false) + "'"));
    Bytes file = read_bytes(heic);
    DecodeResult r = sys_decode("heic", Bytes(file.begin(), file.begin() + (long)file.size() / 2));
    EXPECT_EQ(r.code, 104);
    EXPECT_EQ(r.problem, "");
    // An ISO file of a brand the library does not read is left to others.
    Bytes other = file;
    memcpy(&other[8], "mif1", 4);
    for (size_t i = 16; i + 4 <= 32 && i + 4 <= other.size(); i += 4) memcpy(&other[i], "mif1", 4);
    r = sys_decode("heic", Bytes(other.begin(), other.begin() + 40));
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.problem, "");
}

TEST(SystemJxl, StillAndOrientationAsDjxl) {
    if (!have_tool("cjxl") || !have_tool("djxl")) GTEST_SKIP() << "no cjxl/djxl";
    const struct {
        const char* name;
        std::string make;
        int64_t width, height;
    } cases[] = {
        {"lossless with alpha", "cjxl -d 0 '" + source_png(true) + "' t.jxl", 48, 32},
        {"lossy", "cjxl -d 1.5 '" + source_png(false) + "' t.jxl", 48, 32},
        // A JPEG whose EXIF says 6 gives a codestream whose orientation field says 6.
        {"orientation 6", "convert '" + source_png(false) + "' -quality 95 o.jpg && exiftool -q -overwrite_original -n "
                                                            "-Orientation=6 o.jpg && cjxl -j 0 -d 0 o.jpg t.jxl",
         32, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.make));
        ASSERT_TRUE(run("djxl t.jxl t_jxl.png"));
        DecodeResult r = sys_decode("jxl", read_bytes(work_path("t.jxl")));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(work_path("t_jxl.png")), 1));
    }
}

// Lossless frames of a GIF: each decoded frame is the GIF's coalesced frame, with its delay.
TEST(SystemJxl, AnimationAsItsSourceFrames) {
    if (!have_tool("cjxl")) GTEST_SKIP() << "no cjxl";
    ASSERT_TRUE(run("convert -dispose none -delay 20 -size 10x8 xc:'#103050' -delay 50 \\( -size 4x4 xc:'#f0e000' -repage +3+2 \\) "
                    "-delay 10 \\( -size 2x6 xc:'#00a0ff' -repage +7+1 \\) -loop 2 a.gif && "
                    "convert a.gif -coalesce a_%d.png && cjxl -d 0 a.gif a.jxl"));
    DecodeResult r = sys_decode("jxl", read_bytes(work_path("a.jxl")));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.delays, (std::vector<uint64_t>{200000, 500000, 100000}));
    EXPECT_EQ(r.play_count, 0u) << "cjxl writes num_loops 0 (for ever) whatever the GIF's count";
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(pictures_near(r.frames[(size_t)i], r.width, r.height,
                                  read_picture(work_path("a_" + std::to_string(i) + ".png")), 0));
    }
    // Cut in the last frame: the frames before it, and what the decoder shows of the last.
    Bytes file = read_bytes(work_path("a.jxl"));
    r = sys_decode("jxl", Bytes(file.begin(), file.end() - 3));
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.code, 0);
    EXPECT_GE(r.frames.size(), 2u);
    EXPECT_TRUE(r.damaged);
    // Cut in its header: nothing to show.
    EXPECT_EQ(sys_decode("jxl", Bytes(file.begin(), file.begin() + 5)).code, 105);
}

}  // namespace
