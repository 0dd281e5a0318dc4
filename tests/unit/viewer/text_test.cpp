// Text through the shipped font: measuring (advances, line feeds, tabs, control bytes), UTF-8
// decoding that never reads past the end, the per-size cache kept in order, the atlas growing
// with every glyph still pointing at its own pixels, and a text sample written out as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas.h"
#include "png_writer.h"
#include "foundation/os.h"
#include "viewer/text.h"
#include "wine_tahoma.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr u32 WHITE = 0xFFFFFFFF, DARK = 0xFF444444;

class Text : public testing::Test {
protected:
    // These cases are about the shipped font alone: a character it lacks is its .notdef here.
    static void SetUpTestSuite() {
        text_font_load(STR(BRISALUX_DIST_DIR "/config/sourcecodepro_regular.otf"));
        text_font.fallback_off = true;
    }
    void SetUp() override {
        ASSERT_NE(text_font.data.data, nullptr) << "the font was not found in " BRISALUX_DIST_DIR "/config (run scripts/setup)";
    }
};

TextExtent measure(const std::string& text, s64 size = 15, s64 line_height = 15) {
    return draw_text(nullptr, 0, 0, size, line_height, WHITE, Str{(s64)text.size(), (char*)text.data()});
}

// The font is monospaced with no kerning pairs: every glyph advances 7 pixels at 15 pixels
// (600 units, scaled by 15 / (ascender - descender), not by 15 / units-per-em, which gives 9).
TEST_F(Text, MeasuresAdvancesLinesTabsAndControlBytes) {
    struct Case {
        const char* name;
        std::string text;
        s64 width, height;
    } cases[] = {
        {"one colon one", "1:1", 21, 15},
        {"with a line feed in the middle: the wider line", "1\n:1", 14, 30},
        {"a trailing line feed adds a line", "1:1\n", 21, 30},
        {"tab: twice the pixel size, whatever the font says", "a\tb", 7 + 30 + 7, 15},
        {"control byte 1: size / 4 + 1", std::string("a\x01" "b"), 7 + 4 + 7, 15},
        {"NUL is a control character too", std::string("a\0b", 3), 7 + 4 + 7, 15},
        {"space advances without drawing", "a b", 21, 15},
        {"U+00E9 from two bytes is one glyph", "\xC3\xA9", 7, 15},
        {"a lone continuation byte is one glyph", "\xA9", 7, 15},
        {"a cut-off sequence at the end is one glyph", "a\xE2\x82", 14, 15},
        {"empty text: one line of nothing", "", 0, 15},
    };
    for (const Case& c : cases) {
        TextExtent e = measure(c.text);
        EXPECT_EQ(e.width, c.width) << c.name;
        EXPECT_EQ(e.height, c.height) << c.name;
    }
    TextExtent larger = measure("a\x01\tb", 22, 30);
    EXPECT_EQ(larger.height, 30);
    FontSize* size = font_size_get(22);
    ASSERT_NE(size, nullptr);
    s64 advance = glyph_get(size, 'a')->advance;
    EXPECT_EQ(larger.width, advance + (22 / 4 + 1) + 44 + advance);
}

TEST(Utf8, DecodesEveryLeadByteWithoutReadingPastTheEnd) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        u32 codepoint;
        s64 length;
    } cases[] = {
        {"ASCII", {'A'}, 'A', 1},
        {"NUL", {0}, 0, 1},
        {"DEL", {0x7F}, 0x7F, 1},
        {"two bytes", {0xC3, 0xA9}, 0xE9, 2},
        {"three bytes", {0xE2, 0x82, 0xAC}, 0x20AC, 3},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x81}, 0x200001, 5},
        {"six bytes", {0xFD, 0x84, 0x80, 0x80, 0x80, 0x80}, 0x44000000, 6},
        {"a byte that is no continuation ends a two-byte sequence", {0xC3, 0x29}, 0xFFFD, 1},
        {"... and a four-byte one after its second byte", {0xF0, 0x9F, 0x41, 0x80}, 0xFFFD, 2},
        {"a Latin-1 letter before ASCII", {0xE9, 't', 'e'}, 0xFFFD, 1},
        {"overlong forms decode as they are", {0xC0, 0x80}, 0, 2},
        {"a lone continuation byte", {0xA9}, 0xFFFD, 1},
        {"0xFE", {0xFE, 0x80}, 0xFFFD, 1},
        {"0xFF", {0xFF}, 0xFFFD, 1},
        {"two-byte lead at the end", {0xC3}, 0xFFFD, 1},
        {"three-byte sequence cut after two", {0xE2, 0x82}, 0xFFFD, 2},
        {"six-byte sequence cut after five", {0xFC, 0x80, 0x80, 0x80, 0x80}, 0xFFFD, 5},
    };
    for (const Case& c : cases) {
        // A block of exactly the case's bytes, so that a read past them is a sanitizer error.
        std::vector<u8> exact(c.bytes);
        Utf8Char d = utf8_decode(exact.data(), (s64)exact.size());
        EXPECT_EQ(d.codepoint, c.codepoint) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
    }
}

TEST_F(Text, CutOffSequencesAtTheEndAreNotReadPast) {
    const char* texts[] = {"\xC3", "ab\xE2\x82", "x\xF0\x9F\x98", "\xFC\x80\x80\x80\x80", "\xE9"};
    for (const char* text : texts) {
        std::vector<char> exact(text, text + strlen(text));  // no terminator after the bytes
        Canvas canvas(64, 24, DARK);
        TextExtent e = draw_text(&canvas.target, 2, 16, 15, 15, WHITE, Str{(s64)exact.size(), exact.data()});
        EXPECT_GT(e.width, 0) << text;
    }
}

TEST(EscapeControls, ControlCharactersBecomeVisibleEscapes) {
    struct Case {
        std::string text;
        s64 capacity;
        std::string shown;
    } cases[] = {
        {"plain \xC3\xA9.png", 64, "plain \xC3\xA9.png"},
        {"a\nb\rc\td", 64, "a\\nb\\rc\\td"},
        {std::string("\0\x1b[31m\x7f", 7), 64, "\\x00\\x1b[31m\\x7f"},
        {"next line \xC2\x85 end", 64, "next line \\u0085 end"},
        {"\xC2\xA0 no control", 64, "\xC2\xA0 no control"},  // U+00A0 is printable
        {"ab\ncd", 3, "ab"},  // the escape does not fit: cut before it
        {"ab\ncd", 4, "ab\\n"},
        {"a\xE2\x82\xAC", 3, "a"},  // nor half a character
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        s64 n = text_escape_controls(Str{(s64)c.text.size(), (char*)c.text.data()}, out, c.capacity);
        EXPECT_EQ(std::string(out, (size_t)n), c.shown) << c.text;
    }
}

TEST(Brighten, CoverageCurveTable) {
    struct Case {
        u8 in, out;
    } cases[] = {{0, 0}, {1, 1}, {64, 111}, {128, 191}, {200, 243}, {254, 254}, {255, 255}};
    for (const Case& c : cases) EXPECT_EQ(brighten_coverage(c.in), c.out) << (int)c.in;
    for (int v = 1; v < 256; ++v) EXPECT_GE(brighten_coverage((u8)v), brighten_coverage((u8)(v - 1))) << v;
}

TEST_F(Text, OneFontSizePerPixelSizeKeptInOrder) {
    // Sizes no other test draws at, asked for out of order and twice.
    s64 asked[] = {41, 37, 45, 37, 39, 41};
    for (s64 size : asked) {
        s64 before = text_font.sizes.len;
        bool known = false;
        for (s64 i = 0; i < before; ++i) known |= array_at<FontSize>(text_font.sizes, i)->pixel_size == size;
        measure("x", size, size);
        EXPECT_EQ(text_font.sizes.len, before + (known ? 0 : 1)) << size;
        for (s64 i = 1; i < text_font.sizes.len; ++i)
            EXPECT_LT(array_at<FontSize>(text_font.sizes, i - 1)->pixel_size,
                      array_at<FontSize>(text_font.sizes, i)->pixel_size);
    }
    FontSize* size = font_size_get(39);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->pixel_size, 39);
    EXPECT_EQ(size->font, &text_font.info);
    EXPECT_FLOAT_EQ(size->scale, stbtt_ScaleForPixelHeight(&text_font.info, 39.0f));
    ASSERT_GE(size->glyphs.len, 127);
    for (u32 c = 0; c < 127; ++c) {
        const Glyph* g = array_at<Glyph>(size->glyphs, c);
        EXPECT_EQ(g->codepoint, c);
        EXPECT_EQ(g->bitmap == nullptr, c < 32) << c;
    }
}

TEST_F(Text, OtherCodePointsAreAddedInOrderOnce) {
    FontSize* size = font_size_get(43);
    ASSERT_NE(size, nullptr);
    s64 before = size->glyphs.len;
    measure("\xE2\x82\xAC \xC3\xA9 \xC3\xBC \xE2\x82\xAC \xC3\xA9", 43, 43);  // euro, e acute, u umlaut, repeats
    EXPECT_EQ(size->glyphs.len, before + 3);
    for (s64 i = 128; i < size->glyphs.len; ++i)
        EXPECT_LT(array_at<Glyph>(size->glyphs, i - 1)->codepoint, array_at<Glyph>(size->glyphs, i)->codepoint);
}

// What drawing one glyph by hand gives: its mask through blend_mask at the pen plus its offsets.
Canvas by_hand(const Glyph& g, s64 x, s64 y) {
    Canvas canvas(48, 40, DARK);
    blend_mask(&canvas.target, g.bitmap, g.width, g.height, x + g.x_offset, y + g.y_offset, WHITE);
    return canvas;
}

TEST_F(Text, DrawsTheGlyphOfTheDecodedCharacter) {
    struct Case {
        const char* name;
        std::string text;
        u32 codepoint;
    } cases[] = {
        {"ASCII H", "H", 'H'},
        {"0xC3 0xA9: U+00E9", "\xC3\xA9", 0xE9},
        {"lone 0xA9: U+FFFD (the font lacks it: its .notdef)", "\xA9", 0xFFFD},
    };
    for (const Case& c : cases) {
        Canvas drawn(48, 40, DARK);
        draw_text(&drawn.target, 10, 30, 22, 22, WHITE, Str{(s64)c.text.size(), (char*)c.text.data()});
        const Glyph g = *glyph_get(font_size_get(22), c.codepoint);
        ASSERT_GT(g.width * g.height, 0) << c.name;
        EXPECT_EQ(g.codepoint, c.codepoint);
        Canvas expect = by_hand(g, 10, 30);
        EXPECT_EQ(drawn.pixels, expect.pixels) << c.name;
        EXPECT_NE(drawn.pixels, Canvas(48, 40, DARK).pixels) << c.name << ": nothing drawn";
    }
    EXPECT_EQ(glyph_get(font_size_get(22), 0xFFFD)->glyph_index, 0);
    EXPECT_NE(glyph_get(font_size_get(22), 0xE9)->glyph_index, 0);
}

TEST_F(Text, MissingFontDrawsNothingAndMeasuresZero) {
    TextFont loaded = text_font;
    text_font = TextFont{};
    EXPECT_FALSE(text_font_load(STR(BRISALUX_DIST_DIR "/config/no_such_font.otf")));
    Canvas canvas(32, 20, DARK);
    TextExtent e = draw_text(&canvas.target, 2, 15, 15, 15, WHITE, STR("Hello"));
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.height, 0);
    EXPECT_EQ(canvas.pixels, Canvas(32, 20, DARK).pixels);
    // A file that is not a font leaves the record empty too.
    EXPECT_FALSE(text_font_load(STR(BRISALUX_SOURCE_DIR "/CMakeLists.txt")));
    EXPECT_EQ(text_font.data.data, nullptr);
    text_font = loaded;
}

TEST(AtlasGrowth, DoublesBelow64MiBThenAdds64MiB) {
    constexpr s64 MiB = 1 << 20;
    struct Case {
        s64 capacity, needed, grown;
    } cases[] = {
        {131072, 131072, 131072},
        {131072, 131073, 262144},
        {131072, 600000, 1048576},
        {32 * MiB, 40 * MiB, 64 * MiB},
        {64 * MiB, 64 * MiB + 1, 128 * MiB},
        {128 * MiB, 200 * MiB, 256 * MiB},
        {0, 10, 131072},  // the first block could not be had
        {0, 300000, 524288},
    };
    for (const Case& c : cases) EXPECT_EQ(atlas_grown_capacity(c.capacity, c.needed), c.grown) << c.capacity << " " << c.needed;
}

TEST_F(Text, GlyphsKeepTheirPixelsWhenTheAtlasMoves) {
    // At 140 pixels the printable ASCII glyphs need several times the first atlas block.
    FontSize* size = font_size_get(140);
    ASSERT_NE(size, nullptr);
    EXPECT_GT(size->atlas_used, 131072);
    EXPECT_LE(size->atlas_used, size->atlas_capacity);
    EXPECT_GT(size->atlas_used, size->atlas_capacity / 2);
    EXPECT_EQ(size->atlas_capacity & (size->atlas_capacity - 1), 0);
    measure("\xC3\xA9\xC3\xA0\xC3\xB6\xE2\x82\xAC", 140, 140);  // and a few more after the first ones
    for (s64 i = 32; i < size->glyphs.len; ++i) {
        const Glyph* g = array_at<Glyph>(size->glyphs, i);
        s64 n = (s64)g->width * g->height;
        ASSERT_GE(g->bitmap, size->atlas) << g->codepoint;
        ASSERT_LE(g->bitmap + n, size->atlas + size->atlas_used) << g->codepoint;
        std::vector<u8> fresh((size_t)n + 1);
        stbtt_MakeGlyphBitmapSubpixel(&text_font.info, fresh.data(), g->width, g->height, g->width, size->scale, size->scale,
                                      0, 0, g->glyph_index);
        for (u8& v : fresh) v = brighten_coverage(v);
        EXPECT_EQ(memcmp(fresh.data(), g->bitmap, (size_t)n), 0) << "glyph of " << g->codepoint;
    }
}

TEST_F(Text, WritesATextSample) {
    Canvas canvas(560, 150, 0xFF555555);
    const char* lines[] = {
        "1920x1080  2M 073K 600B  2024-05-06 12:34:56",
        "caf\xC3\xA9 \xC3\xB1" "and\xC3\xBA \xE2\x82\xAC 100 | lone \xA9 byte | tab\tafter",
        "0,0 | #ffffff | 255,255,255,255   1/1.5   007/120   1.00x",
    };
    s64 y = 20;
    for (const char* line : lines) {
        draw_text(&canvas.target, 8, y, 15, 15, WHITE, str_from(line));
        y += 24;
    }
    draw_text(&canvas.target, 8, y + 8, 22, 30, WHITE, STR("Drop an image here\nsecond line at 22 px"));
    EXPECT_TRUE(write_test_png(BRISALUX_DIST_DIR "/../viewer_text.png", canvas.target));
}

// Whether one of the named files holds a glyph for the character (on Windows the list names
// the fonts that exist, whatever they hold).
bool some_file_has(const OsFontFile* files, s64 n, u32 codepoint) {
    for (s64 i = 0; i < n; ++i) {
        std::ifstream in(files[i].path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const u8* data = (const u8*)bytes.data();
        stbtt_fontinfo info;
        int offset = bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(data, files[i].index);
        if (offset >= 0 && stbtt_InitFont(&info, data, offset) && stbtt_FindGlyphIndex(&info, (int)codepoint)) return true;
    }
    return false;
}

// A character the shipped font lacks comes from a system font that has it, at the same pixel
// size, and the cache keeps a size of each font. The CJK name needs a font the system's font
// finder names (WenQuanYi Micro Hei, a .ttc, where scripts/setup installed it); the Arabic
// letter one of the fonts every Windows has (Tahoma, which Wine also ships). At least one of
// the two must be found, or no fallback path ran at all.
TEST_F(Text, CharactersTheFontLacksComeFromASystemFont) {
    struct Case {
        const char* name;
        std::string text;
        u32 codepoint;
        s32 size;  // a size no other case uses, so that its cache starts empty
    } cases[] = {
        {"CJK", "\xE4\xB8\xAD\xE6\x96\x87.png", 0x4E2D, 31},  // "zhongwen.png"
        {"Arabic", "\xD8\xA7.png", 0x0627, 33},
    };
    WineTahoma tahoma;
    text_font.fallback_off = false;
    int found = 0;
    for (const Case& c : cases) {
        OsFontFile files[4];
        if (!some_file_has(files, os_fonts_for_character(c.codepoint, files, 4), c.codepoint)) {
            std::printf("no system font names U+%04X (%s): that path is not tested here\n", c.codepoint, c.name);
            continue;
        }
        ++found;
        Canvas drawn(160, 48, DARK);
        TextExtent e = draw_text(&drawn.target, 4, 36, c.size, c.size, WHITE, Str{(s64)c.text.size(), (char*)c.text.data()});
        FontSize* size = font_size_get(c.size);
        ASSERT_NE(size, nullptr);
        const Glyph redirect = *glyph_get(size, c.codepoint);
        ASSERT_GT(redirect.face, 0) << c.name << ": no fallback face chosen";
        const FontFace& face = text_font.fallback[redirect.face - 1];
        EXPECT_NE(stbtt_FindGlyphIndex(&face.info, (int)c.codepoint), 0) << face.path;
        // Both fonts keep a size of this pixel size: the shipped one for the Latin letters, the
        // fallback for the character it lacks.
        FontSize* other = fallback_size_get(redirect.face, c.size);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->face, redirect.face);
        EXPECT_EQ(other->pixel_size, c.size);
        EXPECT_EQ(glyph_get(size, 'p')->face, 0);
        const Glyph g = drawn_glyph(size, c.codepoint);
        EXPECT_GT(g.width * g.height, 0) << c.name;
        EXPECT_NE(g.glyph_index, 0) << c.name << ": the fallback's .notdef";
        // The first character is drawn from the fallback's pixels at the pen.
        Canvas expect(160, 48, DARK);
        blend_mask(&expect.target, g.bitmap, g.width, g.height, 4 + g.x_offset, 36 + g.y_offset, WHITE);
        bool same = true;
        for (s64 y = 0; y < 48; ++y)
            for (s64 x = 0; x < 4 + g.advance && x < 160; ++x)
                same = same && drawn.pixels[(size_t)(y * 160 + x)] == expect.pixels[(size_t)(y * 160 + x)];
        EXPECT_TRUE(same) << c.name << " in " << face.path;
        EXPECT_GE(e.width, g.advance) << c.name;
        std::printf("U+%04X (%s) from %s, font %d\n", c.codepoint, c.name, face.path, face.index);
    }
    text_font.fallback_off = true;
    EXPECT_GT(found, 0) << "the system names a font for neither character";
    // Without the fallback the same character is the shipped font's .notdef.
    FontSize* alone = font_size_get(35);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(glyph_get(alone, 0x4E2D)->face, 0);
    EXPECT_EQ(glyph_get(alone, 0x4E2D)->glyph_index, 0);
}


// A pixel of a colour picture, not of white text over grey: its channels differ clearly.
bool coloured(u32 p) {
    u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    u32 high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
    return high - low > 48;
}

s64 coloured_pixels(const Canvas& canvas) {
    s64 n = 0;
    for (u32 p : canvas.pixels) n += coloured(p);
    return n;
}

// On POSIX fontconfig's fonts for a character the glyph cache can draw come first, each a
// TrueType or OpenType file whose outlines hold it (not the Type 1 files of the same families),
// and fonts of colour bitmaps alone after them, marked. U+263A is in DejaVu Sans and in Noto
// Color Emoji (both installed by scripts/setup) and in Type 1 fonts of the URW families.
TEST(SystemFonts, OutlineFontsFirstThenColourBitmapFontsMarked) {
    if (os_backslash_separates) GTEST_SKIP() << "fontconfig's answer; Windows names no colour font";
    std::vector<OsFontFile> files(256);  // room for every font of the machine that has it
    s64 n = os_fonts_for_character(0x263A, files.data(), (s64)files.size());
    ASSERT_GT(n, 0);
    s64 first_colour = n, colour = 0;
    for (s64 i = 0; i < n; ++i) {
        if (files[i].colour_bitmap) {
            first_colour = std::min(first_colour, i);
            ++colour;
            continue;
        }
        EXPECT_LT(i, first_colour) << files[i].path << ": an outline font after a colour one";
        EXPECT_TRUE(some_file_has(&files[i], 1, 0x263A)) << files[i].path << ": not drawn by the glyph cache";
    }
    EXPECT_GT(first_colour, 0) << "no outline font first";
    EXPECT_GT(colour, 0) << "Noto Color Emoji was not named (scripts/setup --test installs fonts-noto-color-emoji)";
}

// A character that only a font of colour bitmaps has (Noto Color Emoji, a CBDT font that
// stb_truetype cannot read) is drawn from its picture, scaled so that the strike's line is the
// text's pixel size, in its own colours; without the system's fonts the same name shows the
// box. U+1F984 and U+1F355 are in none of the outline fonts scripts/setup installs.
TEST_F(Text, CharactersOnlyAColourBitmapFontHasAreDrawnFromItsPicture) {
    struct Case {
        const char* name;
        std::string text;
        u32 codepoint;
        s32 size;  // a size no other case uses
    } cases[] = {
        {"unicorn at the hint's size", "\xF0\x9F\xA6\x84.png", 0x1F984, 22},
        {"pizza at the bars' size, after a letter", "a\xF0\x9F\x8D\x95.png", 0x1F355, 15},
        {"unicorn larger than the strike", "\xF0\x9F\xA6\x84", 0x1F984, 141},
    };
    text_font.fallback_off = false;
    int found = 0;
    for (const Case& c : cases) {
        OsFontFile files[4];
        s64 n = os_fonts_for_character(c.codepoint, files, 4);
        bool colour_font = false, outline_font = false;
        for (s64 i = 0; i < n; ++i) {
            colour_font |= files[i].colour_bitmap;
            outline_font |= !files[i].colour_bitmap && some_file_has(&files[i], 1, c.codepoint);
        }
        if (!colour_font || outline_font) {
            std::printf("U+%04X (%s): %s, that path is not tested here\n", c.codepoint, c.name,
                        outline_font ? "a font of outlines has it" : "no colour font has it");
            continue;
        }
        ++found;
        s64 w = 2 * c.size + 120, h = 2 * c.size + 16, baseline = c.size + 4;
        Canvas drawn(w, h, DARK);
        TextExtent e = draw_text(&drawn.target, 4, baseline, c.size, c.size, WHITE, str_from(c.text.c_str()));
        FontSize* size = font_size_get(c.size);
        ASSERT_NE(size, nullptr);
        const Glyph g = drawn_glyph(size, c.codepoint);
        ASSERT_TRUE(g.colour) << c.name;
        ASSERT_GT(g.face, 0) << c.name;
        EXPECT_TRUE(text_font.fallback[g.face - 1].colour_bitmap) << c.name;
        EXPECT_EQ(fallback_size_get(g.face, c.size), nullptr) << c.name << ": a colour face has no sizes of its own";
        // The strike's line is the pixel size: the picture is about as tall, and sits on the line.
        EXPECT_GE(g.height, c.size * 3 / 4) << c.name;
        EXPECT_LE(g.height, c.size + 1) << c.name;
        EXPECT_LE(g.y_offset, -c.size / 2) << c.name;
        EXPECT_GE(g.advance, g.width - 1) << c.name;
        EXPECT_GE(e.width, g.advance) << c.name;
        s64 colours = coloured_pixels(drawn);
        EXPECT_GT(colours, (s64)g.width * g.height / 8) << c.name << ": not drawn in its own colours";
        // The same picture comes back from the cache: nothing is made twice.
        s64 used = size->atlas_used;
        draw_text(&drawn.target, 4, baseline, c.size, c.size, WHITE, str_from(c.text.c_str()));
        EXPECT_EQ(size->atlas_used, used) << c.name;
        std::printf("U+%04X (%s) from %s: %dx%d, %lld coloured pixels\n", c.codepoint, c.name,
                    text_font.fallback[g.face - 1].path, g.width, g.height, (long long)colours);
        write_test_png((std::string(BRISALUX_DIST_DIR "/../viewer_colour_glyph_") + std::to_string(c.size) + ".png").c_str(),
                       drawn.target);
    }
    // Without the system's fonts the name draws the viewer's .notdef box: white, no colour.
    text_font.fallback_off = true;
    Canvas boxed(80, 40, DARK);
    draw_text(&boxed.target, 4, 30, 23, 23, WHITE, STR("\xF0\x9F\xA6\x84"));
    EXPECT_EQ(coloured_pixels(boxed), 0);
    EXPECT_GT(std::count_if(boxed.pixels.begin(), boxed.pixels.end(), [](u32 p) { return p != DARK; }), 0);
    if (!os_backslash_separates)
        EXPECT_GT(found, 0) << "no colour font has the emoji (scripts/setup --test installs fonts-noto-color-emoji)";
}

TEST(ColourPicture, ScalesByTheAreaEachPixelCoversInPremultipliedColours) {
    struct Case {
        const char* name;
        std::vector<u32> from;  // premultiplied 0xAARRGGBB
        s32 width, height, to_width, to_height;
        std::vector<u32> to;    // straight 0xAARRGGBB, read back from the B, G, R, A bytes
    } cases[] = {
        {"the same size", {0xFF102030, 0x80400000}, 2, 1, 2, 1, {0xFF102030, 0x80800000}},
        {"half a picture: the mean of two", {0xFF000000, 0xFF646464}, 2, 1, 1, 1, {0xFF323232}},
        // Averaged as straight colours, the transparent neighbour would darken the red to 0x80.
        {"beside a transparent pixel red stays red, half covered", {0xFFFF0000, 0x00000000}, 2, 1, 1, 1, {0x80FF0000}},
        {"three into two: a pixel and a half each", {0xFF000000, 0xFF5A5A5A, 0xFFB4B4B4}, 3, 1, 2, 1,
         {0xFF1E1E1E, 0xFF969696}},
        {"a column of four into two", {0xFF000000, 0xFF202020, 0xFF404040, 0xFF606060}, 1, 4, 1, 2,
         {0xFF101010, 0xFF505050}},
        {"one pixel made four", {0x40102030}, 1, 1, 2, 2, {0x404080BF, 0x404080BF, 0x404080BF, 0x404080BF}},
        {"fully transparent stays so", {0x00000000, 0x00000000}, 2, 1, 1, 1, {0x00000000}},
    };
    for (const Case& c : cases) {
        std::vector<u8> to((size_t)c.to_width * c.to_height * 4, 0xEE);
        ASSERT_TRUE(colour_picture_scale(c.from.data(), c.width, c.height, to.data(), c.to_width, c.to_height)) << c.name;
        for (size_t i = 0; i < c.to.size(); ++i) {
            u32 got = (u32)to[i * 4] | (u32)to[i * 4 + 1] << 8 | (u32)to[i * 4 + 2] << 16 | (u32)to[i * 4 + 3] << 24;
            EXPECT_EQ(got, c.to[i]) << c.name << ", pixel " << i;
        }
    }
    u8 untouched[4] = {1, 2, 3, 4};
    u32 one = 0xFFFFFFFF;
    EXPECT_FALSE(colour_picture_scale(&one, 0, 1, untouched, 1, 1));
    EXPECT_EQ(untouched[0], 1);
}

}  // namespace
