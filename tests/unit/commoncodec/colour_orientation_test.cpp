// The standard codec's finishing of JPEG and PNG pictures: the EXIF orientation of a JPEG
// turned upright (all eight), and an embedded profile that swaps red and green converted, for
// a JPEG (APP2 in two parts) and a PNG (iCCP), on Linux through Little CMS and on Windows
// through the system's colour management. Pictures without a profile stay as they are.
#include <stdio.h>

#include "codec_test.h"

namespace {

// colord's test profile; on Windows (under Wine) the same file through the drive mapped to /.
const char* const SWAPPED_PROFILE = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";

Bytes read_profile() {
    Bytes bytes;
    FILE* f = fopen(SWAPPED_PROFILE, "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

// The stored pixel that upright pixel (x, y) shows, spelled out per orientation for a stored
// picture of w x h.
void stored_pixel(int o, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy) {
    switch (o) {
    case 2: *sx = w - 1 - x, *sy = y; break;
    case 3: *sx = w - 1 - x, *sy = h - 1 - y; break;
    case 4: *sx = x, *sy = h - 1 - y; break;
    case 5: *sx = y, *sy = x; break;
    case 6: *sx = y, *sy = h - 1 - x; break;
    case 7: *sx = w - 1 - y, *sy = h - 1 - x; break;
    case 8: *sx = w - 1 - y, *sy = x; break;
    default: *sx = x, *sy = y; break;
    }
}

TEST(CodecFinish, JpegOrientationUpright) {
    const uint32_t w = 24, h = 16;
    Bytes plain = stbw_jpg(pattern_image(w, h, false), 95);
    DecodeResult stored = decode("jpg", plain);
    ASSERT_EQ(stored.code, 0);
    ASSERT_EQ(stored.frames.size(), 1u);
    for (int o = 1; o <= 8; o++) {
        SCOPED_TRACE("orientation " + std::to_string(o));
        DecodeResult r = decode("jpg", jpeg_with_segment(plain, 0xE1, exif_orientation_body(o)));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        uint32_t uw = o >= 5 ? h : w, uh = o >= 5 ? w : h;
        ASSERT_EQ(r.width, uw);
        ASSERT_EQ(r.height, uh);
        Image want{uw, uh, Bytes((size_t)uw * uh * 4)};
        for (uint32_t y = 0; y < uh; y++)
            for (uint32_t x = 0; x < uw; x++) {
                uint32_t sx, sy;
                stored_pixel(o, w, h, x, y, &sx, &sy);
                memcpy(&want.rgba[((size_t)y * uw + x) * 4], &stored.frames[0][((size_t)sy * w + sx) * 4], 4);
            }
        EXPECT_TRUE(pixels_near(r.frames[0], want));
    }
}

TEST(CodecFinish, EmbeddedProfileConverted) {
    Bytes profile = read_profile();
    if (profile.empty()) GTEST_SKIP() << "no " << SWAPPED_PROFILE << " (colord-data)";
    Image picture = pattern_image(20, 12, true);
    Bytes jpeg = stbw_jpg(picture, 95);
    for (const Bytes& body : icc_profile_bodies(profile, profile.size() / 2 + 1))
        jpeg = jpeg_with_segment(jpeg, 0xE2, body);  // each before the last: in reverse order
    Bytes name_and_method = {'t', 'e', 's', 't', 0, 0}, packed = zlib_bytes(profile);
    name_and_method.insert(name_and_method.end(), packed.begin(), packed.end());
    Bytes png = png_file({ihdr_chunk(20, 12), {"iCCP", name_and_method}, idat_chunk(picture), iend_chunk()});
    const struct {
        const char* name;
        const char* ext;
        Bytes tagged, plain;
        int tolerance;
    } cases[] = {
        {"jpeg", "jpg", jpeg, stbw_jpg(picture, 95), 3},
        {"png", "png", png, stbw_png(picture, 4), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult plain = decode(c.ext, c.plain), tagged = decode(c.ext, c.tagged);
        ASSERT_EQ(plain.code, 0);
        ASSERT_EQ(tagged.code, 0);
        EXPECT_EQ(tagged.problem, "");
        ASSERT_EQ(plain.frames.size(), 1u);
        ASSERT_EQ(tagged.frames.size(), 1u);
        Image swapped{20, 12, plain.frames[0]};
        for (size_t i = 0; i < swapped.rgba.size(); i += 4) std::swap(swapped.rgba[i], swapped.rgba[i + 1]);
        EXPECT_TRUE(pixels_near(tagged.frames[0], swapped, c.tolerance));
    }
}

}  // namespace
