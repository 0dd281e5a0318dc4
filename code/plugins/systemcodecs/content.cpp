// Telling the formats of this plug-in apart by their first bytes, and naming them. Reads only
// within [data, data + size).
#include <string.h>

#include "systemcodecs.h"

namespace {

bool starts_with(const uint8_t* data, uint64_t size, const void* text, uint64_t len) {
    return size >= len && memcmp(data, text, len) == 0;
}

bool is_heif_brand(const uint8_t* brand) {
    static const char brands[][5] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs",
                                     "mif1", "msf1", "avif", "avis", "mif2"};
    for (const char* b : brands)
        if (memcmp(brand, b, 4) == 0) return true;
    return false;
}

// An ISO base media file whose 'ftyp' box names a HEIF or AVIF brand, major or compatible.
bool is_heif(const uint8_t* data, uint64_t size) {
    if (size < 12 || memcmp(data + 4, "ftyp", 4) != 0) return false;
    uint64_t box = (uint64_t)data[0] << 24 | (uint64_t)data[1] << 16 | (uint64_t)data[2] << 8 | data[3];
    if (box < 16 || box > size) box = size < 64 ? size : 64;
    if (is_heif_brand(data + 8)) return true;
    for (uint64_t at = 16; at + 4 <= box; at += 4)
        if (is_heif_brand(data + at)) return true;
    return false;
}

// XML text whose first element is <svg>: a byte-order mark, white space, the declaration,
// comments and a doctype may come before it.
bool is_svg(const uint8_t* data, uint64_t size) {
    uint64_t at = starts_with(data, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    uint64_t end = size < 65536 ? size : 65536;
    while (at < end) {
        uint8_t c = data[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            at++;
            continue;
        }
        if (c != '<' || at + 4 > end) return false;
        if (memcmp(data + at, "<svg", 4) == 0) return true;
        // The declaration, a comment, a doctype or a processing instruction: skip to its '>'
        // (a doctype's internal subset, in brackets, is skipped whole).
        if (data[at + 1] != '?' && data[at + 1] != '!') return false;
        bool comment = at + 4 <= end && memcmp(data + at, "<!--", 4) == 0;
        int brackets = 0;
        for (at += 2; at < end; at++) {
            if (comment) {
                if (at + 3 <= end && memcmp(data + at, "-->", 3) == 0) break;
                continue;
            }
            if (data[at] == '[') brackets++;
            if (data[at] == ']') brackets--;
            if (data[at] == '>' && brackets <= 0) break;
        }
        at += comment ? 3 : 1;
    }
    return false;
}

}  // namespace

SysFormat sys_format_of(const uint8_t* data, uint64_t size) {
    if (!data) return SYS_NONE;
    if (starts_with(data, size, "\xFF\xD8\xFF", 3)) return SYS_JPEG;
    if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return SYS_GIF;
    if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0) return SYS_WEBP;
    if (is_heif(data, size)) return SYS_HEIF;
    if (starts_with(data, size, "\xFF\x0A", 2) || starts_with(data, size, "\0\0\0\x0CJXL \r\n\x87\n", 12))
        return SYS_JXL;
    // Classic TIFF and BigTIFF, either byte order.
    if (starts_with(data, size, "II*\0", 4) || starts_with(data, size, "MM\0*", 4) || starts_with(data, size, "II+\0", 4) ||
        starts_with(data, size, "MM\0+", 4))
        return SYS_TIFF;
    if (is_svg(data, size)) return SYS_SVG;
    return SYS_NONE;
}

SysFormat sys_format_of_ext(const Str* ext) {
    static const struct {
        const char* ext;
        SysFormat format;
    } table[] = {{"jpg", SYS_JPEG},  {"jpeg", SYS_JPEG}, {"jpe", SYS_JPEG}, {"jfif", SYS_JPEG}, {"gif", SYS_GIF},
                 {"webp", SYS_WEBP}, {"avif", SYS_HEIF}, {"heic", SYS_HEIF}, {"heif", SYS_HEIF}, {"jxl", SYS_JXL},
                 {"tif", SYS_TIFF},  {"tiff", SYS_TIFF}, {"svg", SYS_SVG}};
    if (!ext || !ext->data) return SYS_NONE;
    for (const auto& row : table)
        if ((size_t)ext->len == strlen(row.ext) && memcmp(ext->data, row.ext, (size_t)ext->len) == 0) return row.format;
    return SYS_NONE;
}

const char* sys_format_name(SysFormat format) {
    static const char* const names[] = {"?", "jpeg", "gif", "webp", "heif", "jxl", "tiff", "svg"};
    return format >= SYS_NONE && format <= SYS_SVG ? names[format] : "?";
}
