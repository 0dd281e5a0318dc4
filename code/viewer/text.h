// Text from the viewer's font, and for characters it lacks from fonts of the system that have
// them: the glyph cache per font and size (glyph table plus one growing atlas of coverage
// bitmaps, and of the colour pictures of emoji from fonts without outlines), UTF-8 decoding,
// and draw_text, which measures and draws. Main thread only: the cache has no lock. Fonts,
// glyphs and atlases live for the rest of the process.
#pragma once
#include "foundation/array.h"
#include "foundation/str.h"
#include "primitives.h"
#include "stb_truetype.h"

// The base text size of the viewer in pixels at 100 %.
constexpr s64 BASE_FONT_PX = 15;

struct Glyph {
    u32 codepoint;
    s32 y_offset;     // top of the bitmap relative to the baseline (negative above)
    s32 x_offset;     // left of the bitmap relative to the pen
    s32 glyph_index;  // the font's glyph, for kerning
    s32 advance;      // whole pixels
    s32 width, height;
    u8* bitmap;       // width x height coverage bytes in the atlas (colour: B, G, R, A bytes);
                      // null for code points below 32
    s32 face;         // in a size of the viewer's font, not 0: the character comes from that
                      // fallback face; of a face with outlines it is drawn from that face's size
                      // (this record only says so), of a colour face from this record (colour)
    bool colour;      // bitmap holds width x height pixels of straight-alpha B, G, R, A bytes:
                      // the picture of a colour face, scaled to the size
};

struct FontSize {
    stbtt_fontinfo* font;
    f32 scale;         // font units to pixels
    s32 pixel_size;
    s64 atlas_used;
    u8* atlas;         // all glyph bitmaps of this size, packed without padding
    s64 atlas_capacity;  // usable bytes; the block is one byte larger
    Array glyphs;      // Glyph, ascending by codepoint; element c is code point c for c <= 126
    s32 face;          // 0: the viewer's font; k: fallback face k (one with outlines)
};

// A font of the system, read whole when a character first needed it; a font of colour bitmaps
// alone is not read here: its pictures come one by one through os_font_colour_glyph.
struct FontFace {
    Str data;
    stbtt_fontinfo info;
    char path[1025];
    s32 index;  // the font's number in its file
    bool usable;  // false: the file could not be read as a font (kept so it is not read again)
    bool colour_bitmap;  // no outlines: data and info stay empty, and no FontSize is made of it
};
constexpr s64 FALLBACK_FACES_MAX = 16;

struct TextFont {
    Str data;             // the font file's bytes, kept for the life of the process
    stbtt_fontinfo info;  // the first font in the file
    Array sizes;          // FontSize of the viewer's font, ascending by pixel_size, no two alike
    // Fallback face k is fallback[k - 1]; its sizes are in fallback_sizes, ascending by face and
    // then pixel_size. The records never move, so a FontSize's font pointer stays valid.
    FontFace fallback[FALLBACK_FACES_MAX];
    s64 fallback_count;
    Array fallback_sizes;
    bool fallback_off;    // the system's fonts are never asked (tests of the font alone)
};
// All zero while no font is loaded; then no text is drawn and every text measures 0.
extern TextFont text_font;

// Reads and initialises the font at path unless one is loaded already. False (text_font left
// all zero) when the file is missing or is not a font.
bool text_font_load(Str path);
// The font beside the executable, "config/sourcecodepro_regular.otf"; the path is joined in arena.
bool text_font_load_default(Arena* arena);

struct Utf8Char {
    u32 codepoint;
    s64 length;  // bytes taken, at least 1
};
// Decodes the character at bytes[0], reading no further than bytes[available - 1]
// (available >= 1). A sequence cut short by a byte that is no continuation byte, or by the
// end, gives U+FFFD and takes only the bytes before that point.
Utf8Char utf8_decode(const u8* bytes, s64 available);

// Text from outside (a file name) as it is shown: each control character (U+0000 to U+001F and
// U+007F to U+009F) as a visible escape, "\n", "\r", "\t", "\x1b" or "\u0085", so that none
// breaks a line or vanishes. Writes at most capacity bytes to out, never cutting an escape or a
// character, and returns the length written; text without control characters is copied as it
// is. An escape takes at most three times the bytes of its character, and one more.
s64 text_escape_controls(Str text, char* out, s64 capacity);
// Room for a file name (at most 1024 bytes) with every character escaped.
constexpr s64 ESCAPED_NAME_MAX = 4 * 1024;

// The coverage curve every glyph bitmap goes through: thickens the anti-aliased edges of
// light text on a dark background.
u8 brighten_coverage(u8 v);

// The FontSize for pixel_size, made (with its printable ASCII glyphs) if missing; null while
// no font is loaded. The pointer is valid until the next size is made.
FontSize* font_size_get(s32 pixel_size);
// The glyph of a code point in a size, made if missing. The pointer is valid until the next
// glyph of that size is made. In a size of the viewer's font a character the font lacks is
// looked for in the fallback faces already read, then in the system's fonts for it
// (os_fonts_for_character), those with outlines first; the glyph then names the face
// (drawn_glyph gives its pixels) or, for a font of colour bitmaps alone, holds the picture
// scaled to the size, or stays the .notdef glyph when no font can draw it.
Glyph* glyph_get(FontSize* size, u32 codepoint);
// The FontSize of fallback face face (1 ...) at pixel_size, made if missing; null when the face
// does not exist. Valid until the next fallback size is made.
FontSize* fallback_size_get(s32 face, s32 pixel_size);
// The glyph that draws codepoint at size: glyph_get's, or for a character of a fallback face
// that face's glyph at the same pixel size. A copy, since finding it may move the tables.
Glyph drawn_glyph(FontSize* size, u32 codepoint);
// A premultiplied 0xAARRGGBB picture of width x height scaled to to_width x to_height by the
// mean of the area each pixel covers, as straight-alpha B, G, R, A bytes into to. False when
// the scratch memory cannot be had (to untouched).
bool colour_picture_scale(const u32* from, s32 width, s32 height, u8* to, s32 to_width, s32 to_height);
// The atlas capacity after growing from capacity until needed bytes fit.
s64 atlas_grown_capacity(s64 capacity, s64 needed);

struct TextExtent {
    s64 width;   // the widest line: pen advance, kerning included
    s64 height;  // line_height times the number of lines
};
// Draws text with the pen starting at x and the first baseline at y through blend_mask (a
// colour glyph through blend_pixels, with the colour's alpha), or only measures when target is
// null. Line feed starts a new line, tab advances by twice the
// pixel size, other control characters by pixel_size / 4 + 1.
TextExtent draw_text(DrawTarget* target, s64 x, s64 y, s64 pixel_size, s64 line_height, u32 colour, Str text);
