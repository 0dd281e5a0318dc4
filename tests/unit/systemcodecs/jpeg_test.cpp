// JPEG through the system codec against djpeg, the library's own decoder, on files cjpeg and
// ImageMagick make here: every coding the library reads, colour spaces, the eight EXIF
// orientations, a profile that swaps red and green, CMYK with and without a profile,
// truncation, declined and reduced decodes.
#include "sys_test.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include <jpeglib.h>

namespace {

const char* const SWAPPED_PROFILE = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";
// The CMYK profile the plug-in takes for CMYK without one, and another (PostScript's plain CMYK).
const char* const DEFAULT_CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const OTHER_CMYK_PROFILE = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

// The fixture picture: every pixel different, an odd size that no MCU divides.
Image source_picture() { return pattern_image(61, 43, false); }

std::string source_ppm() {
    static const std::string path = [] {
        std::string p = work_path("source.ppm");
        write_bytes(p, pnm_file(source_picture(), false));
        return p;
    }();
    return path;
}

// cjpeg with these options, and djpeg's decode of the result.
struct Coded {
    Bytes file;
    Image reference;
};
Coded cjpeg(const std::string& name, const std::string& options) {
    std::string jpg = work_path(name + ".jpg"), ref = work_path(name + ".pnm");
    Coded c;
    if (!run("cjpeg " + options + " -outfile '" + jpg + "' '" + source_ppm() + "'") ||
        !run("djpeg -pnm -outfile '" + ref + "' '" + jpg + "'"))
        return c;
    c.file = read_bytes(jpg);
    c.reference = read_picture(ref);
    return c;
}

TEST(SystemJpeg, EveryCodingAsTheLibrarysOwnDecoder) {
    if (!have_tool("cjpeg") || !have_tool("djpeg")) GTEST_SKIP() << "no cjpeg/djpeg";
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"baseline 4:2:0", "-quality 90 -sample 2x2"},
        {"baseline 4:4:4 with restarts", "-quality 95 -sample 1x1 -restart 1"},
        {"progressive", "-quality 90 -progressive"},
        {"arithmetic", "-quality 90 -arithmetic"},
        {"progressive arithmetic", "-quality 80 -progressive -arithmetic"},
        {"grey", "-quality 90 -grayscale"},
        {"optimised 4:2:2", "-quality 75 -optimize -sample 2x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Coded coded = cjpeg(std::string("coding_") + std::to_string(&c - cases), c.options);
        ASSERT_FALSE(coded.file.empty());
        DecodeResult r = sys_decode("jpg", coded.file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, coded.reference, 0));
    }
}

// The eight orientations, set by exiftool, against ImageMagick's own turn of the same file.
TEST(SystemJpeg, EveryOrientationUpright) {
    if (!have_tool("exiftool") || !have_tool("cjpeg")) GTEST_SKIP() << "no exiftool/cjpeg";
    Coded plain = cjpeg("orient", "-quality 92 -sample 1x1");
    ASSERT_FALSE(plain.file.empty());
    for (int orientation = 1; orientation <= 8; orientation++) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string jpg = work_path("orient_" + std::to_string(orientation) + ".jpg");
        std::string upright = work_path("orient_" + std::to_string(orientation) + ".ppm");
        write_bytes(jpg, plain.file);
        ASSERT_TRUE(run("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(orientation) + " '" + jpg + "'"));
        ASSERT_TRUE(run("convert '" + jpg + "' -auto-orient '" + upright + "'"));
        Image want = read_picture(upright);
        DecodeResult r = sys_decode("jpeg", read_bytes(jpg));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 1u);
        bool turned = orientation >= 5;
        EXPECT_EQ(r.width, turned ? 43 : 61);
        // ImageMagick decodes through the same library; its upsampling may round one step apart.
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, want, 1));
    }
}

// A profile that swaps red and green: the decode must show the swap, as Little CMS's jpgicc
// converts the same file (its output is a JPEG again, hence the tolerance).
TEST(SystemJpeg, EmbeddedProfileConvertedToSrgb) {
    if (!have_tool("jpgicc") || !have_tool("exiftool")) GTEST_SKIP() << "no jpgicc/exiftool";
    Coded plain = cjpeg("icc", "-quality 95 -sample 1x1");
    ASSERT_FALSE(plain.file.empty());
    std::string jpg = work_path("icc.jpg"), converted = work_path("icc_srgb.jpg");
    write_bytes(jpg, plain.file);
    ASSERT_TRUE(run(std::string("exiftool -q -overwrite_original '-ICC_Profile<=") + SWAPPED_PROFILE + "' '" + jpg + "'"));
    ASSERT_TRUE(run("jpgicc -t0 -q 100 '" + jpg + "' '" + converted + "'"));
    Image want = read_picture(converted);
    DecodeResult r = sys_decode("jpg", read_bytes(jpg));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_LT(mean_difference(r.frames[0], want), 2.0);
    // The swap itself, away from compression noise: the first pixel's red is the source's green.
    const Image& plain_picture = plain.reference;
    int r0 = r.frames[0][0], g0 = r.frames[0][1];
    EXPECT_NEAR(r0, plain_picture.rgba[1], 6);
    EXPECT_NEAR(g0, plain_picture.rgba[0], 6);
}

// The picture as plain CMYK in Adobe's inverted form (an APP14 marker of transform 0, the stored
// samples 255 minus the ink), coded through libjpeg itself: ImageMagick and jpgicc code CMYK as
// YCCK whatever they are asked.
Bytes adobe_cmyk_jpeg(const Image& picture) {
    jpeg_compress_struct coder;
    jpeg_error_mgr errors;
    coder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&coder);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&coder, &data, &size);
    coder.image_width = (JDIMENSION)picture.width;
    coder.image_height = (JDIMENSION)picture.height;
    coder.input_components = 4;
    coder.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&coder);
    jpeg_set_colorspace(&coder, JCS_CMYK);  // no transform, the Adobe marker written, 1 x 1 sampling
    jpeg_set_quality(&coder, 95, TRUE);
    jpeg_start_compress(&coder, TRUE);
    std::vector<JSAMPLE> row((size_t)picture.width * 4);
    for (uint32_t y = 0; y < picture.height; y++) {
        for (uint32_t x = 0; x < picture.width; x++) {
            const uint8_t* p = &picture.rgba[((size_t)y * picture.width + x) * 4];
            const int most = std::max({p[0], p[1], p[2]});  // 255 minus the black ink
            for (int k = 0; k < 3; k++) row[x * 4 + k] = (JSAMPLE)(most ? (p[k] * 255 + most / 2) / most : 255);
            row[x * 4 + 3] = (JSAMPLE)most;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&coder, rows, 1);
    }
    jpeg_finish_compress(&coder);
    jpeg_destroy_compress(&coder);
    Bytes file(data, data + size);
    free(data);
    return file;
}

// The transform its Adobe marker names (0: none, 1: YCbCr, 2: YCCK), or -1 when it has none.
int adobe_transform(const Bytes& jpeg) {
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
        const size_t length = (size_t)jpeg[at + 2] << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xEE && length >= 12 && at + 2 + length <= jpeg.size() && memcmp(&jpeg[at + 4], "Adobe", 5) == 0)
            return jpeg[at + 15];
        at += 2 + length;
    }
    return -1;
}

// The description of the ICC profile the file holds, as exiftool reads it: "" when it has none.
std::string profile_description(const std::string& path) {
    std::string out = path + ".profile";
    if (!run("exiftool -q -s3 -ProfileDescription '" + path + "' >'" + out + "'")) return "(exiftool failed)";
    Bytes text = read_bytes(out);
    std::string s(text.begin(), text.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Plain CMYK in Adobe's inverted form and YCCK from ImageMagick. Without a profile of their own
// they are taken to be in Ghostscript's default CMYK (a SWOP press profile), with one their own
// wins: either way as Little CMS's jpgicc converts them, given that profile for untagged files
// (its output is a JPEG again, at the highest quality: a step or two apart).
TEST(SystemJpeg, CmykAndYcckConvertedByTheirProfileOrTheDefaultOne) {
    if (!have_tool("jpgicc") || !have_tool("exiftool")) GTEST_SKIP() << "no jpgicc/exiftool";
    ASSERT_FALSE(read_bytes(DEFAULT_CMYK_PROFILE).empty()) << DEFAULT_CMYK_PROFILE;
    const std::string ycck = "convert source.ppm -colorspace CMYK -quality 95 -sampling-factor 1x1 ";
    const std::string own_profile = std::string(" && exiftool -q -overwrite_original '-ICC_Profile<=") + OTHER_CMYK_PROFILE + "' ";
    const struct {
        const char* name;
        std::string make;  // writes c.jpg; nothing: written here
        int transform;
        const char* profile;  // its description; "": none
    } cases[] = {
        {"cmyk", "", 0, ""},
        {"ycck", ycck + "c.jpg", 2, ""},
        {"ycck with a profile of its own", ycck + "c.jpg" + own_profile + "c.jpg", 2, "Artifex PS CMYK Profile"},
    };
    source_ppm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpg = work_path("c.jpg");
        ASSERT_TRUE(run("rm -f c.jpg c_rgb.jpg"));
        if (c.make.empty()) write_bytes(jpg, adobe_cmyk_jpeg(source_picture()));
        else ASSERT_TRUE(run(c.make));
        Bytes file = read_bytes(jpg);
        ASSERT_EQ(adobe_transform(file), c.transform) << "c.jpg does not hold what this case decodes";
        ASSERT_EQ(profile_description(jpg), c.profile) << "c.jpg does not hold what this case decodes";
        ASSERT_TRUE(run(std::string("jpgicc -t0 -q 100 -i") + DEFAULT_CMYK_PROFILE + " c.jpg c_rgb.jpg"));
        Image want = read_picture(work_path("c_rgb.jpg"));
        DecodeResult r = sys_decode("jpg", file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, want, 2));
    }
}

// A file cut in its entropy-coded data shows the rows before the cut as djpeg does (which also
// decodes what it has) and the rest grey.
TEST(SystemJpeg, TruncatedFileShowsWhatWasDecoded) {
    Coded plain = cjpeg("cut", "-quality 90 -sample 1x1");
    ASSERT_FALSE(plain.file.empty());
    Bytes cut(plain.file.begin(), plain.file.begin() + (long)(plain.file.size() * 6 / 10));
    std::string jpg = work_path("cut_short.jpg"), ref = work_path("cut_short.ppm");
    write_bytes(jpg, cut);
    // djpeg warns of the cut and exits with 2, having written what it decoded.
    run("djpeg -pnm -outfile '" + ref + "' '" + jpg + "'");
    Image want = read_picture(ref);
    DecodeResult r = sys_decode("jpg", cut);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, want, 0));
    EXPECT_TRUE(pixel_is(r.frames[0], 61, 60, 42, {128, 128, 128, 255}, 1)) << "the part never reached is grey";
    EXPECT_TRUE(r.damaged) << "the host is told";
    EXPECT_FALSE(sys_decode("jpg", plain.file).damaged) << "the whole file";
}

// Cut in its header: nothing to show, a damaged file; data of another format: declined.
TEST(SystemJpeg, DamagedAndDeclined) {
    Coded plain = cjpeg("damaged", "-quality 90");
    ASSERT_FALSE(plain.file.empty());
    Bytes header_only(plain.file.begin(), plain.file.begin() + 40);
    EXPECT_EQ(sys_decode("jpg", header_only).code, 101);
    // A PNG under a JPEG name is the standard codec's.
    EXPECT_EQ(sys_decode("jpg", stbw_png(source_picture(), 4)).code, PLUGIN_DECLINED);
    // A 12-bit JPEG: this build of the library reads 8-bit samples only. The SOF1 marker of a
    // baseline file with its precision byte set to 12 is what such a file starts with.
    Bytes twelve = plain.file;
    for (size_t i = 2; i + 4 < twelve.size(); i++)
        if (twelve[i] == 0xFF && (twelve[i + 1] == 0xC0 || twelve[i + 1] == 0xC1)) {
            twelve[i + 1] = 0xC1;
            twelve[i + 4] = 12;
            break;
        }
    DecodeResult r = sys_decode("jpg", twelve);
    EXPECT_EQ(r.code, PLUGIN_DECLINED);
    EXPECT_EQ(r.problem, "");
}

// The reduced decode: the smallest of 1/8, 1/4, 1/2 that reaches the box's width or its height
// (at least the picture fitted into the box), as djpeg -scale gives it, and the full size
// reported upright.
TEST(SystemJpeg, ReducedDecodeAsDjpegScales) {
    PluginLoadReducedFunction* reduced = sys_reduced_entry();
    ASSERT_NE(reduced, nullptr);
    Image big = pattern_image(403, 301, false);
    std::string ppm = work_path("big.ppm"), jpg = work_path("big.jpg");
    write_bytes(ppm, pnm_file(big, false));
    ASSERT_TRUE(run("cjpeg -quality 90 -outfile '" + jpg + "' '" + ppm + "'"));
    Bytes file = read_bytes(jpg);
    const struct {
        int64_t box_width, box_height;
        const char* scale;
        int64_t width, height;
    } cases[] = {
        {50, 37, "1/8", 51, 38},     {51, 1000, "1/8", 51, 38},   {52, 39, "1/4", 101, 76},
        {1000, 76, "1/4", 101, 76},  {150, 150, "1/2", 202, 151}, {300, 200, "1/1", 403, 301},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("box ") + std::to_string(c.box_width) + " x " + std::to_string(c.box_height));
        std::string ref = work_path(std::string("big_") + std::to_string(c.width) + ".ppm");
        ASSERT_TRUE(run(std::string("djpeg -scale ") + c.scale + " -pnm -outfile '" + ref + "' '" + jpg + "'"));
        Image want = read_picture(ref);
        Bytes buffer(file);
        buffer.resize(file.size() + 32, 0);
        Str ext = {3, (char*)"jpg"};
        PluginImage out = {};
        int64_t full_width = 0, full_height = 0;
        host_counters_reset();
        ASSERT_EQ(reduced(&ext, (int64_t)file.size(), buffer.data(), c.box_width, c.box_height, &full_width, &full_height,
                          &out),
                  0);
        EXPECT_EQ(full_width, 403);
        EXPECT_EQ(full_height, 301);
        ASSERT_EQ(out.frame_count, 1);
        Bytes got(out.frames[0].pixels, out.frames[0].pixels + out.width * out.height * 4);
        EXPECT_TRUE(pictures_near(got, out.width, out.height, want, 0));
        host_table.mem_free(out.frames[0].pixels);
        host_table.scratch_reset(0);
    }
    // Not a JPEG: no reduction on offer.
    Bytes png = stbw_png(source_picture(), 4);
    png.resize(png.size() + 32, 0);
    Str ext = {3, (char*)"gif"};
    PluginImage out = {};
    int64_t fw = 0, fh = 0;
    EXPECT_EQ(reduced(&ext, (int64_t)png.size() - 32, png.data(), 10, 10, &fw, &fh, &out), PLUGIN_DECLINED);
}

}  // namespace
