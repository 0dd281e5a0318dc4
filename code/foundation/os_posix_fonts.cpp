// The system's fonts for a character, through fontconfig: of the fonts it sorts first for a
// pattern that asks for the character and whose character set really holds it, those the glyph
// cache reads (TrueType and OpenType outlines) first, then fonts of colour bitmaps alone, whose
// pictures FreeType reads. Any thread; fontconfig's configuration and FreeType's library are
// made once, on first use, and never released.
#include "foundation/os.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pthread.h>
#include <string.h>

namespace {

// The strike pictures of the fonts in use are at most 255 pixels a side; anything larger than
// this is no emoji and is not taken.
constexpr u32 COLOUR_GLYPH_SIDE_MAX = 1024;

enum FontKind { FONT_UNUSABLE, FONT_OUTLINE, FONT_COLOUR_BITMAP };

// What the viewer can do with a font fontconfig names: outlines of a TrueType or OpenType file
// (not Type 1, which the glyph cache does not read), or colour bitmaps without outlines.
FontKind kind_of(FcPattern* font) {
    FcBool outline = FcFalse, colour = FcFalse;
    FcChar8* format = nullptr;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    FcPatternGetBool(font, FC_COLOR, 0, &colour);
    FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
    bool sfnt = format && (strcmp((const char*)format, "TrueType") == 0 || strcmp((const char*)format, "CFF") == 0);
    if (!sfnt) return FONT_UNUSABLE;
    if (outline) return FONT_OUTLINE;
    return colour ? FONT_COLOUR_BITMAP : FONT_UNUSABLE;
}

pthread_mutex_t freetype_lock = PTHREAD_MUTEX_INITIALIZER;
FT_Library freetype;  // under freetype_lock; null until first use, or when it could not be made
bool freetype_tried;

// The strike of face nearest at or above pixel_size, else the largest; -1 when it has none.
int strike_for(FT_Face face, s32 pixel_size) {
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        int h = face->available_sizes[i].height;
        if (best < 0) {
            best = i;
            continue;
        }
        int b = face->available_sizes[best].height;
        bool fits = h >= pixel_size, best_fits = b >= pixel_size;
        if ((fits && (!best_fits || h < b)) || (!fits && !best_fits && h > b)) best = i;
    }
    return best;
}

// The colour picture of the character in an open face, into out; false when it has none.
bool colour_glyph_of(FT_Face face, u32 codepoint, s32 pixel_size, OsColourGlyph* out) {
    if (!FT_HAS_COLOR(face)) return false;
    int strike = strike_for(face, pixel_size);
    if (strike < 0 || FT_Select_Size(face, strike) != 0) return false;
    FT_UInt glyph = FT_Get_Char_Index(face, codepoint);
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    u64 stride = (u64)(bitmap.pitch < 0 ? -(s64)bitmap.pitch : (s64)bitmap.pitch);
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0 ||
        bitmap.width > COLOUR_GLYPH_SIDE_MAX || bitmap.rows > COLOUR_GLYPH_SIDE_MAX || stride < (u64)bitmap.width * 4)
        return false;
    u32* pixels = (u32*)os_heap_alloc((u64)bitmap.width * bitmap.rows * 4);
    if (!pixels) return false;
    // A negative pitch stores the rows bottom first.
    for (u32 y = 0; y < bitmap.rows; ++y) {
        u64 row = bitmap.pitch >= 0 ? y : bitmap.rows - 1 - y;
        memcpy(pixels + (u64)y * bitmap.width, bitmap.buffer + row * stride, (size_t)bitmap.width * 4);
    }
    s64 line = (face->size->metrics.ascender - face->size->metrics.descender + 32) >> 6;
    if (line < 1) line = face->available_sizes[strike].height > 0 ? face->available_sizes[strike].height : 1;
    out->width = (s32)bitmap.width;
    out->height = (s32)bitmap.rows;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->advance = (s32)((slot->advance.x + 32) >> 6);
    out->line_height = (s32)line;
    out->pixels = pixels;
    return true;
}

}  // namespace

s64 os_fonts_for_character(u32 codepoint, OsFontFile* out, s64 max) {
    if (max <= 0 || !FcInit()) return 0;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || !wanted) {
        if (pattern) FcPatternDestroy(pattern);
        if (wanted) FcCharSetDestroy(wanted);
        return 0;
    }
    FcCharSetAddChar(wanted, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // A preference in the sort, not a filter: the fonts of outlines come first.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    s64 count = 0;
    // The fonts of outlines in fontconfig's order, then those of colour bitmaps in theirs.
    const FontKind kinds[] = {FONT_OUTLINE, FONT_COLOUR_BITMAP};
    for (FontKind kind : kinds) {
        for (int i = 0; sorted && i < sorted->nfont && count < max; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (kind_of(font) != kind) continue;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, codepoint))
                continue;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
            size_t n = strlen((const char*)file);
            if (n >= sizeof out[count].path) continue;
            memcpy(out[count].path, file, n + 1);
            out[count].index = index;
            out[count].colour_bitmap = kind == FONT_COLOUR_BITMAP;
            ++count;
        }
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return count;
}

bool os_font_colour_glyph(const OsFontFile* font, u32 codepoint, s32 pixel_size, OsColourGlyph* out) {
    *out = OsColourGlyph{};
    if (!font || pixel_size <= 0) return false;
    // FreeType's library and its faces are not safe to use from two threads at once.
    pthread_mutex_lock(&freetype_lock);
    if (!freetype_tried) {
        freetype_tried = true;
        if (FT_Init_FreeType(&freetype) != 0) freetype = nullptr;
    }
    bool found = false;
    FT_Face face = nullptr;
    if (freetype && FT_New_Face(freetype, font->path, font->index, &face) == 0) {
        found = colour_glyph_of(face, codepoint, pixel_size, out);
        FT_Done_Face(face);
    }
    pthread_mutex_unlock(&freetype_lock);
    if (!found) *out = OsColourGlyph{};
    return found;
}
