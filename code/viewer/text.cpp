// The glyph cache and draw_text. A FontSize's glyphs point into its atlas, one block that
// grows by reallocation; when it moves, every glyph of that size is re-pointed before the new
// glyph is rendered. Main thread only; nothing here is ever released.
#include "text.h"

#include <math.h>

#include "foundation/file.h"
#include "foundation/os.h"

TextFont text_font;

namespace {

constexpr s64 ATLAS_FIRST_CAPACITY = 131072;
constexpr s64 ATLAS_LINEAR_STEP = 67108864;  // 64 MiB: doubling stops here
constexpr s64 FIRST_GLYPHS = 127;           // code points 0 ... 126, made with the size
constexpr s32 COLOUR_GLYPH_SIDE_MAX = 4096;  // a scaled colour picture larger than this is not made

// Stands in for the bitmap of a glyph whose pixels could not be stored: non-null, so the glyph
// still advances like itself, and never drawn, since its width and height are 0.
u8 no_bitmap[1];

void* heap_alloc(u64 size) {
    Allocator* a = thread_allocator();
    return a->alloc(a->user, size);
}

// Makes room for n more bytes at the end of the atlas; null when it cannot.
u8* atlas_reserve(FontSize* size, s64 n) {
    if (size->atlas_used + n > size->atlas_capacity) {
        s64 capacity = atlas_grown_capacity(size->atlas_capacity, size->atlas_used + n);
        Allocator* a = thread_allocator();
        u8* old = size->atlas;
        u8* moved = old ? (u8*)a->realloc(a->user, old, (u64)capacity + 1) : (u8*)a->alloc(a->user, (u64)capacity + 1);
        if (!moved) return nullptr;
        if (!old) moved[0] = 0;
        if (moved != old && old) {
            uintptr_t from = (uintptr_t)old, end = from + (uintptr_t)size->atlas_capacity;
            Glyph* glyphs = array_at<Glyph>(size->glyphs, 0);
            for (s64 i = 0; i < size->glyphs.len; ++i) {
                uintptr_t at = (uintptr_t)glyphs[i].bitmap;
                if (at >= from && at <= end) glyphs[i].bitmap = moved + (at - from);
            }
        }
        size->atlas = moved;
        size->atlas_capacity = capacity;
    }
    if (!size->atlas) return nullptr;
    u8* at = size->atlas + size->atlas_used;
    size->atlas_used += n;
    return at;
}

// Reads the font of a file as fallback face count + 1 unless it is read already; the face's
// number, or 0 when the table is full or the file is no font.
s32 fallback_face_of(const OsFontFile& file) {
    for (s64 i = 0; i < text_font.fallback_count; ++i) {
        const FontFace& f = text_font.fallback[i];
        if (f.index == file.index && strcmp(f.path, file.path) == 0) return f.usable ? (s32)(i + 1) : 0;
    }
    if (text_font.fallback_count >= FALLBACK_FACES_MAX) return 0;
    FontFace* face = &text_font.fallback[text_font.fallback_count++];
    *face = FontFace{};
    memcpy(face->path, file.path, sizeof face->path);
    face->index = file.index;
    if (file.colour_bitmap) {
        face->colour_bitmap = face->usable = true;
        return (s32)text_font.fallback_count;
    }
    Str bytes = read_entire_file(str_from(file.path));
    if (!bytes.data) return 0;
    int offset = stbtt_GetFontOffsetForIndex((const u8*)bytes.data, file.index);
    if (offset < 0 || !stbtt_InitFont(&face->info, (const u8*)bytes.data, offset)) {
        file_data_free(bytes);
        return 0;
    }
    face->data = bytes;
    face->usable = true;
    return (s32)text_font.fallback_count;
}

// The fallback face that has character c: one with outlines read already, else one of the
// system's fonts for it, those with outlines first (a font of colour bitmaps is taken on the
// word of os_fonts_for_character, which named it for c); 0 when none has it.
s32 fallback_face_for(u32 c) {
    if (text_font.fallback_off) return 0;
    for (s64 i = 0; i < text_font.fallback_count; ++i) {
        const FontFace& f = text_font.fallback[i];
        if (f.usable && !f.colour_bitmap && stbtt_FindGlyphIndex(&f.info, (int)c) != 0) return (s32)(i + 1);
    }
    OsFontFile files[4];
    s64 n = os_fonts_for_character(c, files, ARRAY_COUNT(files));
    for (s64 i = 0; i < n; ++i) {
        s32 face = fallback_face_of(files[i]);
        if (!face) continue;
        const FontFace& f = text_font.fallback[face - 1];
        if (f.colour_bitmap || stbtt_FindGlyphIndex(&f.info, (int)c) != 0) return face;
    }
    return 0;
}

s32 scaled(s32 v, f32 scale) { return (s32)lroundf((f32)v * scale); }

// The picture of c in colour face face, scaled so that its strike's line is the size's pixel
// size, into glyph and the size's atlas; false (nothing kept) when the font gives none.
bool colour_glyph_make(FontSize* size, s32 face, u32 c, Glyph* glyph) {
    const FontFace& f = text_font.fallback[face - 1];
    OsFontFile file = {};
    memcpy(file.path, f.path, sizeof file.path);
    file.index = f.index;
    file.colour_bitmap = true;
    OsColourGlyph picture;
    if (!os_font_colour_glyph(&file, c, size->pixel_size, &picture)) return false;
    f32 scale = (f32)size->pixel_size / (f32)picture.line_height;
    s32 width = scaled(picture.width, scale), height = scaled(picture.height, scale);
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    bool made = false;
    if (width <= COLOUR_GLYPH_SIDE_MAX && height <= COLOUR_GLYPH_SIDE_MAX) {
        s64 n = (s64)width * height * 4;
        u8* at = atlas_reserve(size, n);
        made = at && colour_picture_scale(picture.pixels, picture.width, picture.height, at, width, height);
        if (at && !made) size->atlas_used -= n;  // the last bytes reserved, given back
        if (made) {
            glyph->bitmap = at;
            glyph->width = width;
            glyph->height = height;
            glyph->x_offset = scaled(picture.left, scale);
            glyph->y_offset = -scaled(picture.top, scale);
            glyph->advance = scaled(picture.advance, scale);
            glyph->glyph_index = 0;
            glyph->face = face;
            glyph->colour = true;
        }
    }
    os_heap_free(picture.pixels);
    return made;
}

// Makes the glyph of code point c and inserts it at index, which keeps the table ascending.
Glyph* glyph_make(FontSize* size, u32 c, s64 index) {
    Glyph glyph = {};
    glyph.codepoint = c;
    // A character the viewer's font lacks, found in another font: a font of outlines has it
    // drawn from its own size and this record only points there; a font of colour bitmaps
    // gives its picture to this record. When neither can, the viewer's .notdef stands in.
    if (c >= 32 && size->face == 0 && stbtt_FindGlyphIndex(size->font, (int)c) == 0) {
        s32 face = fallback_face_for(c);
        if (face && text_font.fallback[face - 1].colour_bitmap) {
            if (colour_glyph_make(size, face, c, &glyph))
                return (Glyph*)array_insert(&size->glyphs, sizeof(Glyph), index, &glyph);
        } else if (face) {
            glyph.face = face;
            glyph.bitmap = no_bitmap;
            return (Glyph*)array_insert(&size->glyphs, sizeof(Glyph), index, &glyph);
        }
    }
    if (c >= 32) {
        const stbtt_fontinfo* font = size->font;
        int g = stbtt_FindGlyphIndex(font, (int)c);
        int advance_width = 0, left_side_bearing = 0;
        stbtt_GetGlyphHMetrics(font, g, &advance_width, &left_side_bearing);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(font, g, size->scale, size->scale, &x0, &y0, &x1, &y1);
        glyph.glyph_index = g;
        glyph.advance = (s32)((f32)advance_width * size->scale);
        glyph.x_offset = x0;
        glyph.y_offset = y0;
        glyph.width = x1 - x0;
        glyph.height = y1 - y0;
        s64 n = (s64)glyph.width * glyph.height;
        glyph.bitmap = atlas_reserve(size, n);
        if (!glyph.bitmap) {
            glyph.bitmap = no_bitmap;
            glyph.width = glyph.height = 0;
        } else if (n > 0) {
            stbtt_MakeGlyphBitmapSubpixel(font, glyph.bitmap, glyph.width, glyph.height, glyph.width, size->scale,
                                          size->scale, 0.0f, 0.0f, g);
            for (s64 i = 0; i < n; ++i) glyph.bitmap[i] = brighten_coverage(glyph.bitmap[i]);
        }
    }
    return (Glyph*)array_insert(&size->glyphs, sizeof(Glyph), index, &glyph);
}

}  // namespace

s64 atlas_grown_capacity(s64 capacity, s64 needed) {
    if (capacity <= 0) capacity = ATLAS_FIRST_CAPACITY;  // the first block could not be had
    while (capacity < needed) capacity = capacity < ATLAS_LINEAR_STEP ? capacity * 2 : capacity + ATLAS_LINEAR_STEP;
    return capacity;
}

bool colour_picture_scale(const u32* from, s32 width, s32 height, u8* to, s32 to_width, s32 to_height) {
    if (!from || width <= 0 || height <= 0 || to_width <= 0 || to_height <= 0) return false;
    Allocator* a = thread_allocator();
    // The columns first, into to_width x height sums of the four channels, then the rows.
    f32* across = (f32*)a->alloc(a->user, (u64)to_width * (u64)height * 4 * sizeof(f32));
    if (!across) return false;
    f32 step = (f32)width / (f32)to_width;
    for (s32 y = 0; y < height; ++y) {
        const u32* row = from + (s64)y * width;
        for (s32 x = 0; x < to_width; ++x) {
            f32 start = (f32)x * step, end = start + step, sum[4] = {}, weights = 0.0f;
            for (s32 i = (s32)start; i < width && (f32)i < end; ++i) {
                f32 w = fminf(end, (f32)(i + 1)) - fmaxf(start, (f32)i);
                if (w <= 0.0f) continue;
                for (int k = 0; k < 4; ++k) sum[k] += w * (f32)((row[i] >> (8 * k)) & 0xFF);
                weights += w;
            }
            f32* out = across + ((s64)y * to_width + x) * 4;
            for (int k = 0; k < 4; ++k) out[k] = weights > 0.0f ? sum[k] / weights : 0.0f;
        }
    }
    step = (f32)height / (f32)to_height;
    for (s32 y = 0; y < to_height; ++y) {
        f32 start = (f32)y * step, end = start + step;
        for (s32 x = 0; x < to_width; ++x) {
            f32 sum[4] = {}, weights = 0.0f;
            for (s32 j = (s32)start; j < height && (f32)j < end; ++j) {
                f32 w = fminf(end, (f32)(j + 1)) - fmaxf(start, (f32)j);
                if (w <= 0.0f) continue;
                const f32* in = across + ((s64)j * to_width + x) * 4;
                for (int k = 0; k < 4; ++k) sum[k] += w * in[k];
                weights += w;
            }
            // Premultiplied means become straight colours: blue, green, red over alpha.
            u8* out = to + ((s64)y * to_width + x) * 4;
            f32 alpha = weights > 0.0f ? sum[3] / weights : 0.0f;
            s32 a8 = (s32)(alpha + 0.5f);
            out[3] = (u8)(a8 > 255 ? 255 : a8);
            for (int k = 0; k < 3; ++k) {
                f32 c = out[3] ? sum[k] / weights * 255.0f / alpha : 0.0f;
                s32 c8 = (s32)(c + 0.5f);
                out[k] = (u8)(c8 > 255 ? 255 : c8 < 0 ? 0 : c8);
            }
        }
    }
    a->free(a->user, across);
    return true;
}

u8 brighten_coverage(u8 v) {
    f32 t = 1.0f - (f32)v * 0.003921569f;
    return (u8)(s32)((1.0f - t * t) * 255.0f);
}

Utf8Char utf8_decode(const u8* bytes, s64 available) {
    u32 b0 = bytes[0];
    s64 length;
    u32 lead_bits;
    if (b0 < 0x80) return Utf8Char{b0, 1};
    if (b0 < 0xC0 || b0 >= 0xFE) return Utf8Char{0xFFFD, 1};
    if (b0 < 0xE0) length = 2, lead_bits = b0 & 0x1F;
    else if (b0 < 0xF0) length = 3, lead_bits = b0 & 0x0F;
    else if (b0 < 0xF8) length = 4, lead_bits = b0 & 0x07;
    else if (b0 < 0xFC) length = 5, lead_bits = b0 & 0x03;
    else length = 6, lead_bits = b0 & 0x01;
    u32 codepoint = lead_bits;
    for (s64 i = 1; i < length; ++i) {
        // A byte that does not continue the sequence (or the end of the text) cuts it short: the
        // bytes so far stand for one U+FFFD, and that byte starts the next character, so a stray
        // lead byte in a name never swallows the characters after it.
        if (i >= available || (bytes[i] & 0xC0) != 0x80) return Utf8Char{0xFFFD, i};
        codepoint = (codepoint << 6) | (bytes[i] & 0x3Fu);
    }
    return Utf8Char{codepoint, length};
}

s64 text_escape_controls(Str text, char* out, s64 capacity) {
    static const char HEX[] = "0123456789abcdef";
    const u8* bytes = (const u8*)text.data;
    s64 len = bytes ? text.len : 0, n = 0;
    for (s64 i = 0; i < len;) {
        u8 b = bytes[i];
        char escape[8];
        s64 escape_len = 0, take = 1;
        if (b < 0x20 || b == 0x7F) {
            char letter = b == '\n' ? 'n' : b == '\r' ? 'r' : b == '\t' ? 't' : 0;
            escape[escape_len++] = '\\';
            if (letter) {
                escape[escape_len++] = letter;
            } else {
                escape[escape_len++] = 'x';
                escape[escape_len++] = HEX[b >> 4];
                escape[escape_len++] = HEX[b & 15];
            }
        } else if (b == 0xC2 && i + 1 < len && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) {
            // U+0080 to U+009F, the second row of control characters.
            u8 c = bytes[i + 1];
            memcpy(escape, "\\u00", 4);
            escape[4] = HEX[c >> 4];
            escape[5] = HEX[c & 15];
            escape_len = 6;
            take = 2;
        } else {
            // A whole character as it is: its lead byte and the continuation bytes after it.
            take = b < 0x80 ? 1 : utf8_decode(bytes + i, len - i).length;
            if (n + take > capacity) break;
            memcpy(out + n, bytes + i, (size_t)take);
            n += take;
            i += take;
            continue;
        }
        if (n + escape_len > capacity) break;
        memcpy(out + n, escape, (size_t)escape_len);
        n += escape_len;
        i += take;
    }
    return n;
}

bool text_font_load(Str path) {
    if (text_font.data.data) return true;
    Str bytes = read_entire_file(path);
    if (!bytes.data) return false;
    const u8* data = (const u8*)bytes.data;
    stbtt_fontinfo info = {};
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    Array sizes = {};
    if (offset < 0 || !stbtt_InitFont(&info, data, offset) || !(sizes = array_create(sizeof(FontSize), 8)).data) {
        file_data_free(bytes);
        return false;
    }
    text_font.data = bytes;
    text_font.info = info;
    text_font.sizes = sizes;
    return true;
}

bool text_font_load_default(Arena* arena) {
    Str parts[] = {exe_directory(), STR("config/sourcecodepro_regular.otf"), Str{}};
    Str path = str_concat(arena, parts);
    return path.data && text_font_load(path);
}

// Makes the FontSize of a face at pixel_size at position index of sizes, with its printable
// ASCII glyphs; null when memory runs out.
static FontSize* font_size_make(Array* sizes, s64 index, s32 face, stbtt_fontinfo* font, s32 pixel_size) {
    FontSize made = {};
    made.font = font;
    made.face = face;
    made.scale = stbtt_ScaleForPixelHeight(font, (f32)pixel_size);
    made.pixel_size = pixel_size;
    made.atlas = (u8*)heap_alloc((u64)ATLAS_FIRST_CAPACITY + 1);
    if (made.atlas) {
        made.atlas[0] = 0;
        made.atlas_capacity = ATLAS_FIRST_CAPACITY;
    }
    made.glyphs = array_create(sizeof(Glyph), 128);
    if (!made.glyphs.data) {
        mem_free(made.atlas);
        return nullptr;
    }
    FontSize* size = (FontSize*)array_insert(sizes, sizeof(FontSize), index, &made);
    if (!size) return nullptr;
    for (u32 c = 0; c < FIRST_GLYPHS; ++c) glyph_make(size, c, (s64)c);
    return size;
}

FontSize* font_size_get(s32 pixel_size) {
    if (!text_font.data.data || !text_font.sizes.data || pixel_size <= 0) return nullptr;
    Array* sizes = &text_font.sizes;
    s64 index = 0;
    for (; index < sizes->len; ++index) {
        FontSize* at = array_at<FontSize>(*sizes, index);
        if (at->pixel_size == pixel_size) return at;
        if (at->pixel_size > pixel_size) break;
    }
    return font_size_make(sizes, index, 0, &text_font.info, pixel_size);
}

FontSize* fallback_size_get(s32 face, s32 pixel_size) {
    if (face < 1 || face > text_font.fallback_count || !text_font.fallback[face - 1].usable ||
        text_font.fallback[face - 1].colour_bitmap || pixel_size <= 0)
        return nullptr;
    Array* sizes = &text_font.fallback_sizes;
    if (!sizes->data && !(*sizes = array_create(sizeof(FontSize), 4)).data) return nullptr;
    s64 index = 0;
    for (; index < sizes->len; ++index) {
        FontSize* at = array_at<FontSize>(*sizes, index);
        if (at->face == face && at->pixel_size == pixel_size) return at;
        if (at->face > face || (at->face == face && at->pixel_size > pixel_size)) break;
    }
    return font_size_make(sizes, index, face, &text_font.fallback[face - 1].info, pixel_size);
}

Glyph drawn_glyph(FontSize* size, u32 codepoint) {
    Glyph glyph = *glyph_get(size, codepoint);
    if (glyph.face == 0 || glyph.colour) return glyph;
    FontSize* other = fallback_size_get(glyph.face, size->pixel_size);
    if (!other) return glyph;
    Glyph drawn = *glyph_get(other, codepoint);
    drawn.face = glyph.face;
    return drawn;
}

Glyph* glyph_get(FontSize* size, u32 codepoint) {
    Glyph* glyphs = array_at<Glyph>(size->glyphs, 0);
    if (codepoint < FIRST_GLYPHS) return &glyphs[codepoint];
    s64 i = FIRST_GLYPHS;
    for (; i < size->glyphs.len; ++i) {
        if (glyphs[i].codepoint == codepoint) return &glyphs[i];
        if (glyphs[i].codepoint > codepoint) break;
    }
    return glyph_make(size, codepoint, i);
}

TextExtent draw_text(DrawTarget* target, s64 x, s64 y, s64 pixel_size, s64 line_height, u32 colour, Str text) {
    if (pixel_size <= 0 || pixel_size > INT32_MAX) return TextExtent{};
    FontSize* size = font_size_get((s32)pixel_size);
    if (!size) return TextExtent{};
    const u8* bytes = (const u8*)text.data;
    s64 len = bytes ? text.len : 0;
    s64 pen_x = x, pen_y = y, widest = 0, height = line_height, i = 0;
    while (i < len) {
        u8 b = bytes[i];
        if (b == 10) {
            if (pen_x - x > widest) widest = pen_x - x;
            pen_x = x;
            pen_y += line_height;
            height += line_height;
            ++i;
            continue;
        }
        if (b == 9) {
            pen_x += 2 * pixel_size;
            ++i;
            continue;
        }
        // A copy: looking up the next glyph may make one and move the table.
        Glyph glyph;
        if (b <= 126) {
            glyph = *glyph_get(size, b);
            ++i;
        } else {
            Utf8Char c = utf8_decode(bytes + i, len - i);
            i += c.length;
            glyph = drawn_glyph(size, c.codepoint);
        }
        if (!glyph.bitmap) {
            pen_x += pixel_size / 4 + 1;
            continue;
        }
        if (target && glyph.width && glyph.height) {
            if (glyph.colour)
                blend_pixels(target, glyph.bitmap, glyph.width, glyph.height, pen_x + glyph.x_offset,
                             pen_y + glyph.y_offset, colour >> 24);
            else
                blend_mask(target, glyph.bitmap, glyph.width, glyph.height, pen_x + glyph.x_offset,
                           pen_y + glyph.y_offset, colour);
        }
        // Kerning within the viewer's font only: a pair across two fonts has no kerning table.
        if (i < len && glyph.face == 0) {
            Glyph* next = glyph_get(size, utf8_decode(bytes + i, len - i).codepoint);
            if (next->bitmap && next->face == 0)
                pen_x += (s64)(s32)((f32)stbtt_GetGlyphKernAdvance(size->font, glyph.glyph_index, next->glyph_index) *
                                    size->scale);
        }
        pen_x += glyph.advance;
    }
    if (pen_x - x > widest) widest = pen_x - x;
    return TextExtent{widest, height};
}
