// TIFF and SVG through the system codec. TIFF against tiff2rgba (libtiff's own RGBA decode),
// ImageMagick for the orientation tag: 8 and 16 bits, grey, palette, alpha, the usual
// compressions, tiles (CMYK in tiff_cmyk_test.cpp). SVG against rsvg-convert at two scales.
#include "sys_test.h"

namespace {

// Premultiplied, for comparing renderings whose straight colours at a faint alpha depend on
// the rounding of the unmultiplying.
Bytes premultiplied(const Bytes& rgba) {
    Bytes out(rgba);
    // Adding 127 rounds to the nearest: 101 at alpha 128 gives (12928 + 127) / 255 = 51, where
    // plain division gives 50. Alpha itself is left alone, and at alpha 0 every colour becomes 0,
    // so hidden colours cannot differ.
    for (size_t i = 0; i + 3 < out.size(); i += 4)
        for (int c = 0; c < 3; c++) out[i + c] = (uint8_t)((out[i + c] * out[i + 3] + 127) / 255);
    return out;
}

uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + (size_t)i];
    return v;
}
void put_le(Bytes* b, size_t at, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; i++) (*b)[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

// A one-page little-endian TIFF with its directory, and the values after it, moved in front of
// the pixels: libtiff writes the directory last, so that a cut anywhere in the pixels would take
// it too. Every offset the directory holds, and each strip's offset, is moved along; empty when
// the file is not laid out so.
Bytes directory_before_pixels(const Bytes& tiff) {
    if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I') return {};
    const uint32_t directory = le(tiff, 4, 4), tail = (uint32_t)tiff.size() - directory;
    if (directory < 8 || directory + 2 > tiff.size()) return {};
    auto moved = [&](uint32_t at) { return at >= directory ? at - directory + 8 : at + tail; };
    Bytes out(tiff.begin(), tiff.begin() + 8);
    put_le(&out, 4, 4, 8);
    out.insert(out.end(), tiff.begin() + directory, tiff.end());
    out.insert(out.end(), tiff.begin() + 8, tiff.begin() + directory);
    static const int type_bytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const uint32_t count = le(out, 8, 2);
    if (10 + count * 12 + 4 > out.size() || le(out, 10 + count * 12, 4) != 0) return {};
    for (uint32_t i = 0; i < count; i++) {
        const size_t entry = 10 + i * 12;
        const uint32_t tag = le(out, entry, 2), type = le(out, entry + 2, 2), n = le(out, entry + 4, 4);
        if (type == 0 || type > 12) return {};
        size_t values = entry + 8;
        if ((uint64_t)type_bytes[type] * n > 4) {
            put_le(&out, entry + 8, 4, moved(le(out, entry + 8, 4)));
            values = le(out, entry + 8, 4);
        }
        if (tag == 273) {  // StripOffsets, SHORT or LONG
            const int bytes = type_bytes[type];
            if ((bytes != 2 && bytes != 4) || values + (uint64_t)n * bytes > out.size()) return {};
            for (uint32_t k = 0; k < n; k++) put_le(&out, values + k * bytes, bytes, moved(le(out, values + k * bytes, bytes)));
        }
    }
    return out;
}

TEST(SystemTiff, VariantsAsTiff2rgba) {
    std::string source = work_path("tiff_source.png");
    write_png(source, pattern_image(37, 23, true));
    const struct {
        const char* name;
        const char* make;
        int tolerance;
    } cases[] = {
        {"8-bit RGB, LZW", "-alpha off -compress lzw", 0},
        {"16-bit RGB, deflate", "-alpha off -depth 16 -compress zip", 0},
        {"RGBA, unassociated alpha", "-compress none -define tiff:alpha=unassociated", 1},
        {"16-bit RGBA, PackBits", "-depth 16 -compress rle", 1},
        {"grey", "-alpha off -colorspace gray -compress lzw", 0},
        {"16-bit grey", "-alpha off -colorspace gray -depth 16 -compress zip", 0},
        {"16-bit grey with alpha", "-colorspace gray -depth 16 -compress zip", 1},
        {"palette", "-alpha off -colors 16 -type palette", 0},
        {"tiled", "-alpha off -define tiff:tile-geometry=16x16", 0},
        {"JPEG-compressed", "-alpha off -compress jpeg -quality 90", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tif = work_path("v.tif"), ref = work_path("v_rgba.tif");
        ASSERT_TRUE(run("convert '" + source + "' " + c.make + " '" + tif + "'"));
        ASSERT_TRUE(run("tiff2rgba -c none '" + tif + "' '" + ref + "'"));
        Image want = read_picture(ref);
        DecodeResult r = sys_decode("tif", read_bytes(tif));
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        // tiff2rgba's output is premultiplied (associated alpha).
        EXPECT_TRUE(pictures_near(premultiplied(r.frames[0]), r.width, r.height,
                                  Image{want.width, want.height, premultiplied(want.rgba)}, c.tolerance));
    }
}

TEST(SystemTiff, OrientationTagAndCut) {
    std::string source = work_path("tiff_orient.png");
    write_png(source, pattern_image(37, 23, false));
    for (int orientation : {2, 3, 5, 6, 8}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        std::string tif = work_path("o.tif"), ref = work_path("o_upright.png");
        ASSERT_TRUE(run("convert '" + source + "' -alpha off '" + tif + "' && tiffset -s 274 " +
                        std::to_string(orientation) + " '" + tif + "' && convert '" + tif + "' -auto-orient '" + ref + "'"));
        DecodeResult r = sys_decode("tiff", read_bytes(tif));
        ASSERT_EQ(r.code, 0);
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, read_picture(ref), 0));
    }
    // Cut inside the pixel data, the directory before them whole: damaged, shown as far as
    // decoded, or refused; never broken. The file moved so decodes as the one written.
    std::string tif = work_path("cut.tif");
    ASSERT_TRUE(run("convert '" + source + "' -alpha off -compress none -define tiff:endian=lsb '" + tif + "'"));
    Bytes written = read_bytes(tif), file = directory_before_pixels(written);
    ASSERT_FALSE(file.empty()) << "cut.tif is not a one-page little-endian TIFF whose directory follows its pixels";
    DecodeResult whole = sys_decode("tif", written), moved = sys_decode("tif", file);
    ASSERT_EQ(moved.code, 0);
    ASSERT_EQ(moved.frames.size(), 1u);
    EXPECT_EQ(moved.frames, whole.frames);
    EXPECT_FALSE(moved.damaged) << "the whole file";
    const uint32_t pixels = (uint32_t)written.size() - le(written, 4, 4) + 8, cut = pixels + 200;
    ASSERT_LT(cut, file.size());
    Bytes cut_file(file.begin(), file.begin() + cut);
    write_bytes(work_path("cut_short.tif"), cut_file);
    ASSERT_TRUE(run("tiffinfo cut_short.tif")) << "libtiff finds no directory in the cut file";
    DecodeResult r = sys_decode("tif", cut_file);
    EXPECT_EQ(r.problem, "");
    EXPECT_TRUE(r.code == 0 || r.code == 106) << r.code;
    if (r.code == 0) EXPECT_TRUE(r.damaged) << "shown as far as decoded, and the host is told";
    EXPECT_EQ(sys_decode("tif", Bytes(file.begin(), file.begin() + 6)).code, 106);
}

// An 8 x 8 RGB TIFF written by hand with its directory first, in four strips of two rows: row y
// of it is grey y * 30.
Bytes tiff_in_strips() {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag), put16(type), put32(count), put32(value);
    };
    const uint32_t bits_at = 8 + 2 + 10 * 12 + 4, offsets_at = bits_at + 6, counts_at = offsets_at + 16;
    const uint32_t data_at = counts_at + 16;
    put16(10);
    entry(256, 3, 1, 8), entry(257, 3, 1, 8), entry(258, 3, 3, bits_at), entry(259, 3, 1, 1), entry(262, 3, 1, 2);
    entry(273, 4, 4, offsets_at), entry(277, 3, 1, 3), entry(278, 3, 1, 2), entry(279, 4, 4, counts_at);
    entry(284, 3, 1, 1);
    put32(0);
    put16(8), put16(8), put16(8);
    for (uint32_t s = 0; s < 4; s++) put32(data_at + 48 * s);
    for (int s = 0; s < 4; s++) put32(48);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 24; x++) b.push_back((uint8_t)(y * 30));
    return b;
}

TEST(SystemTiff, CutInItsStripsShowsTheRowsBeforeAndSaysSo) {
    Bytes file = tiff_in_strips();
    DecodeResult whole = sys_decode("tif", file);
    ASSERT_EQ(whole.code, 0);
    EXPECT_FALSE(whole.damaged);
    // Two strips and a part of the third: rows 0 to 3 as they are.
    DecodeResult r = sys_decode("tif", Bytes(file.begin(), file.end() - 48 - 30));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.problem, "");
    ASSERT_EQ(r.frames.size(), 1u);
    for (int y = 0; y < 4; y++) EXPECT_TRUE(pixel_is(r.frames[0], 8, 3, y, {(uint8_t)(y * 30), (uint8_t)(y * 30), (uint8_t)(y * 30), 255})) << y;
    EXPECT_TRUE(r.damaged) << "the host is told";
}

// The viewBox is half the stated size, so one drawing unit covers 2 pixels at scale 1. The
// translucent circle lies over an opaque ground, which brings blending and curved edges into the
// comparison.
const char* const DRAWING = R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="40" viewBox="0 0 32 20">
<rect width="32" height="20" fill="#fafafa"/>
<circle cx="10" cy="10" r="7" fill="#c03020" fill-opacity="0.6"/>
<path d="M 14 18 L 30 2 L 30 18 Z" fill="#2050a0"/>
</svg>
)";

TEST(SystemSvg, RenderedAtTheScaleAskedAsRsvgConvert) {
    std::string svg = work_path("d.svg");
    write_bytes(svg, Bytes(DRAWING, DRAWING + strlen(DRAWING)));
    // The sizes are the stated 64 x 40 times the scale: 2.5 gives 160 x 100, and 0.5 gives 32 x
    // 20.
    const struct {
        double scale;
        int64_t width, height;
    } cases[] = {{1.0, 64, 40}, {2.5, 160, 100}, {0.5, 32, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        std::string ref = work_path("d_ref.png");
        ASSERT_TRUE(run("rsvg-convert -z " + std::to_string(c.scale) + " -o '" + ref + "' '" + svg + "'"));
        Image want = read_picture(ref);
        DecodeResult r = sys_decode("svg", read_bytes(svg), c.scale);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        // Checked against the table as well as the reference, so a size that both renderers got
        // wrong alike would still show.
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_TRUE(pictures_near(premultiplied(r.frames[0]), r.width, r.height,
                                  Image{want.width, want.height, premultiplied(want.rgba)}, 1));
    }
}

TEST(SystemSvg, BrokenAndSizeless) {
    // The text ends inside the rect tag, with neither it nor the svg element closed, so it is not
    // well-formed XML.
    const char* broken = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"5\"";
    DecodeResult r = sys_decode("svg", Bytes(broken, broken + strlen(broken)));
    EXPECT_EQ(r.code, 107);
    EXPECT_EQ(r.problem, "");
    // No size and no viewBox: its extent is what it draws.
    const char* sizeless = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"2\" width=\"20\" height=\"10\"/></svg>";
    r = sys_decode("svg", Bytes(sizeless, sizeless + strlen(sizeless)));
    ASSERT_EQ(r.code, 0);
    // Measured from the origin, not from the rectangle's left edge: x 2 plus width 20 makes 22,
    // where the rectangle alone would give 20.
    EXPECT_EQ(r.width, 22);
    EXPECT_EQ(r.height, 10);
    // A zoom that would make the rendering larger than any picture may be.
    const char* tiny = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\"/>";
    // 4000 at scale 8 is 32000 a side, or 1,024,000,000 pixels, about 4 GB at four bytes each. The
    // drawing is empty, so the size alone must bring the refusal, with its own code 207 instead of
    // the 107 for broken text.
    r = sys_decode("svg", Bytes(tiny, tiny + strlen(tiny)), 8.0);
    EXPECT_EQ(r.code, 207);
    EXPECT_EQ(r.problem, "");
}

}  // namespace
