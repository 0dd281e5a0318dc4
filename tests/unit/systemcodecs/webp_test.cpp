// WebP through the system codec: still pictures against dwebp, the library's own decoder
// (lossy, lossless with alpha), the ICCP profile and the EXIF orientation applied, a file cut
// short, and an animation whose frames blend and dispose, against ImageMagick's coalesced
// frames of the same file.
#include "sys_test.h"

namespace {

const char* const SWAPPED_PROFILE = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";

std::string source_png() {
    static const std::string path = [] {
        std::string p = work_path("webp_source.png");
        write_png(p, pattern_image(40, 30, true));
        return p;
    }();
    return path;
}

TEST(SystemWebp, StillPicturesAsDwebp) {
    const struct {
        const char* name;
        const char* options;
    } cases[] = {{"lossy", "-q 80"}, {"lossy with alpha", "-q 60 -alpha_q 50"}, {"lossless", "-lossless -exact"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string webp = work_path("still.webp"), ref = work_path("still.pam");
        ASSERT_TRUE(run("cwebp -quiet " + std::string(c.options) + " '" + source_png() + "' -o '" + webp + "'"));
        ASSERT_TRUE(run("dwebp -quiet '" + webp + "' -pam -o '" + ref + "'"));
        DecodeResult r = sys_decode("webp", read_bytes(webp));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(ref), 0));
    }
}

// The profile swaps red and green; the orientation (6) turns the picture a quarter clockwise.
TEST(SystemWebp, ProfileAndOrientationApplied) {
    std::string webp = work_path("meta.webp"), tagged = work_path("meta_icc.webp"), ref = work_path("meta.pam");
    ASSERT_TRUE(run("cwebp -quiet -lossless -exact '" + source_png() + "' -o '" + webp + "'"));
    ASSERT_TRUE(run("dwebp -quiet '" + webp + "' -pam -o '" + ref + "'"));
    Image plain = read_picture(ref);
    ASSERT_TRUE(run("webpmux -set icc " + std::string(SWAPPED_PROFILE) + " '" + webp + "' -o '" + tagged + "'"));
    DecodeResult r = sys_decode("webp", read_bytes(tagged));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    for (int at : {0, 4 * 617, 4 * 1199}) {
        EXPECT_NEAR(r.frames[0][at], plain.rgba[at + 1], 2) << "red from green at byte " << at;
        EXPECT_NEAR(r.frames[0][at + 1], plain.rgba[at], 2) << "green from red at byte " << at;
        EXPECT_EQ(r.frames[0][at + 3], plain.rgba[at + 3]) << "alpha kept";
    }
    if (!have_tool("exiftool")) GTEST_SKIP() << "no exiftool";
    ASSERT_TRUE(run("exiftool -q -overwrite_original -n -Orientation=6 '" + webp + "'"));
    std::string turned = work_path("meta_turned.png");
    ASSERT_TRUE(run("convert '" + ref + "' -rotate 90 '" + turned + "'"));
    r = sys_decode("webp", read_bytes(webp));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(turned), 0));
}

TEST(SystemWebp, CutShortAndDamaged) {
    std::string webp = work_path("cut.webp");
    ASSERT_TRUE(run("cwebp -quiet -q 90 '" + source_png() + "' -o '" + webp + "'"));
    Bytes file = read_bytes(webp);
    EXPECT_FALSE(sys_decode("webp", file).damaged) << "the whole file";
    // Cut in the picture data: the rows before the cut, the rest transparent.
    DecodeResult r = sys_decode("webp", Bytes(file.begin(), file.begin() + (long)file.size() * 3 / 4));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(pixel_is(r.frames[0], 40, 39, 29, {0, 0, 0, 0}));
    EXPECT_TRUE(r.damaged);
    // Cut in its header.
    EXPECT_EQ(sys_decode("webp", Bytes(file.begin(), file.begin() + 20)).code, 103);
}

TEST(SystemWebp, AnimationBlendsAndDisposes) {
    // An opaque ground; a half-transparent red square blended over it and disposed to the
    // background afterwards; a green square put without blending.
    ASSERT_TRUE(run("convert -size 8x6 xc:'#204080' f1.png && convert -size 4x4 xc:'#ff000080' f2.png && "
                    "convert -size 3x3 xc:'#00ff00' f3.png && "
                    "for f in f1 f2 f3; do cwebp -quiet -lossless -exact $f.png -o $f.webp || exit 1; done"));
    std::string anim = work_path("anim.webp");
    ASSERT_TRUE(run("webpmux -frame f1.webp +100+0+0+0-b -frame f2.webp +50+2+2+1+b -frame f3.webp +30+4+2+0-b "
                    "-loop 3 -bgcolor 0,0,0,0 -o '" + anim + "'"));
    DecodeResult r = sys_decode("webp", read_bytes(anim));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.delays, (std::vector<uint64_t>{100000, 50000, 30000}));
    EXPECT_EQ(r.play_count, 3u) << "the file's loop count is the number of plays";
    ASSERT_TRUE(run("convert '" + anim + "' -coalesce anim_%d.png"));
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        Image want = read_picture(work_path("anim_" + std::to_string(i) + ".png"));
        Bytes got = r.frames[(size_t)i];
        for (size_t p = 0; p + 3 < got.size() && want.rgba.size() == got.size(); p += 4)
            if (got[p + 3] == 0) memcpy(&got[p], &want.rgba[p], 3);  // the colour of a transparent pixel
        EXPECT_TRUE(pictures_near(got, r.width, r.height, want, 1));
    }
    EXPECT_TRUE(pixel_is(r.frames[1], 8, 3, 3, {143, 31, 63, 255}, 1)) << "blended half and half";
    EXPECT_TRUE(pixel_is(r.frames[2], 8, 3, 3, {0, 0, 0, 0})) << "disposed to the background";
    EXPECT_TRUE(pixel_is(r.frames[2], 8, 5, 3, {0, 255, 0, 255}));
}

}  // namespace
