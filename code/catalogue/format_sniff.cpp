// The signature table of format_sniff.h. A signature is tested only over the bytes present;
// the host's file buffers carry zero bytes after the end, but nothing here relies on them.
#include "catalogue/format_sniff.h"

namespace {

constexpr const char* PNG_EXTS[] = {"png", "apng"};
constexpr const char* JPEG_EXTS[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr const char* GIF_EXTS[] = {"gif"};
constexpr const char* WEBP_EXTS[] = {"webp"};
constexpr const char* BMP_EXTS[] = {"bmp"};
constexpr const char* TIFF_EXTS[] = {"tif", "tiff"};
constexpr const char* AVIF_EXTS[] = {"avif"};
constexpr const char* HEIC_EXTS[] = {"heic", "heif"};
constexpr const char* JXL_EXTS[] = {"jxl"};
constexpr const char* SVG_EXTS[] = {"svg"};
constexpr const char* PSD_EXTS[] = {"psd"};
constexpr const char* PNM_EXTS[] = {"ppm", "pgm", "pnm"};
constexpr const char* ICO_EXTS[] = {"ico"};
constexpr const char* CUR_EXTS[] = {"cur"};
constexpr const char* ANI_EXTS[] = {"ani"};
constexpr const char* DDS_EXTS[] = {"dds"};
constexpr const char* JXR_EXTS[] = {"jxr", "wdp", "hdp"};

#define FORMAT(name, exts, container) {name, exts, (s64)(sizeof exts / sizeof exts[0]), container}
constexpr SniffedFormat PNG = FORMAT("PNG", PNG_EXTS, false);
constexpr SniffedFormat JPEG = FORMAT("JPEG", JPEG_EXTS, false);
constexpr SniffedFormat GIF = FORMAT("GIF", GIF_EXTS, false);
constexpr SniffedFormat WEBP = FORMAT("WebP", WEBP_EXTS, false);
constexpr SniffedFormat BMP = FORMAT("BMP", BMP_EXTS, false);
constexpr SniffedFormat TIFF = FORMAT("TIFF", TIFF_EXTS, true);
constexpr SniffedFormat AVIF = FORMAT("AVIF", AVIF_EXTS, false);
constexpr SniffedFormat HEIC = FORMAT("HEIF", HEIC_EXTS, false);
constexpr SniffedFormat JXL = FORMAT("JPEG XL", JXL_EXTS, false);
constexpr SniffedFormat SVG = FORMAT("SVG", SVG_EXTS, false);
constexpr SniffedFormat PSD = FORMAT("PSD", PSD_EXTS, false);
constexpr SniffedFormat PNM = FORMAT("PNM", PNM_EXTS, false);
constexpr SniffedFormat ICO = FORMAT("ICO", ICO_EXTS, false);
constexpr SniffedFormat CUR = FORMAT("CUR", CUR_EXTS, false);
constexpr SniffedFormat ANI = FORMAT("ANI", ANI_EXTS, false);
constexpr SniffedFormat DDS = FORMAT("DDS", DDS_EXTS, false);
constexpr SniffedFormat JXR = FORMAT("JPEG XR", JXR_EXTS, false);
#undef FORMAT

bool starts(const u8* data, s64 size, s64 at, const char* text, s64 len) {
    return at + len <= size && memcmp(data + at, text, (size_t)len) == 0;
}
#define STARTS(at, literal) starts(data, size, at, literal, (s64)sizeof(literal) - 1)

bool is_space(u8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An ISO media file's brands: the major one at 8 and the compatible ones from 16 to the end of
// the ftyp box.
const SniffedFormat* heif_family(const u8* data, s64 size) {
    u64 box = (u64)data[0] << 24 | (u64)data[1] << 16 | (u64)data[2] << 8 | data[3];
    s64 end = box >= 16 && (s64)box <= size ? (s64)box : (size < 64 ? size : 64);
    bool heic = false, avif = false;
    for (s64 at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {  // skip the minor version after the major brand
        const u8* b = data + at;
        if (!memcmp(b, "avif", 4) || !memcmp(b, "avis", 4)) avif = true;
        if (!memcmp(b, "heic", 4) || !memcmp(b, "heix", 4) || !memcmp(b, "hevc", 4) || !memcmp(b, "hevx", 4) ||
            !memcmp(b, "heim", 4) || !memcmp(b, "heis", 4) || !memcmp(b, "mif1", 4) || !memcmp(b, "msf1", 4))
            heic = true;
    }
    if (avif) return &AVIF;  // an AVIF file usually lists mif1 as well
    return heic ? &HEIC : nullptr;
}

// Binary PNM (P5 grey, P6 colour): the letter, the digit, then white space or a comment.
bool is_pnm(const u8* data, s64 size) {
    return size >= 3 && data[0] == 'P' && (data[1] == '5' || data[1] == '6') && (is_space(data[2]) || data[2] == '#');
}

// An icon or cursor directory: four bytes that much binary data begins with, so the count and
// the first entry must agree too: 1 to 256 pictures, the entry's reserved byte 0 and its data
// lying past the directory.
bool is_icon_directory(const u8* data, s64 size, u8 kind) {
    if (size < 22 || data[0] || data[1] || data[2] != kind || data[3]) return false;
    u32 count = (u32)data[4] | (u32)data[5] << 8;
    u32 offset = (u32)data[18] | (u32)data[19] << 8 | (u32)data[20] << 16 | (u32)data[21] << 24;
    return count >= 1 && count <= 256 && data[9] == 0 && offset >= 6 + 16 * count;
}

// An SVG document: optional byte order mark and white space, then "<svg", or an XML declaration,
// comments or a doctype followed by an svg element within the first few kilobytes.
bool is_svg(const u8* data, s64 size) {
    s64 at = STARTS(0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < size && is_space(data[at])) at++;
    if (STARTS(at, "<svg")) return true;
    if (!STARTS(at, "<?xml") && !STARTS(at, "<!--") && !STARTS(at, "<!DOCTYPE")) return false;
    s64 limit = size < 4096 ? size : 4096;
    for (s64 i = at; i + 4 <= limit; i++)
        if (!memcmp(data + i, "<svg", 4)) return true;
    return false;
}

}  // namespace

const SniffedFormat* format_sniff(const u8* data, s64 size) {
    if (!data || size < 4) return nullptr;
    if (STARTS(0, "\x89PNG\r\n\x1A\n")) return &PNG;
    if (STARTS(0, "\xFF\xD8\xFF")) return &JPEG;
    if (STARTS(0, "GIF87a") || STARTS(0, "GIF89a")) return &GIF;
    if (STARTS(0, "RIFF") && STARTS(8, "WEBP")) return &WEBP;
    // "BM" alone is two letters of text; the reserved words after the file size are zero.
    if (STARTS(0, "BM") && size >= 14 && !data[6] && !data[7] && !data[8] && !data[9]) return &BMP;
    if (STARTS(0, "II*\0") || STARTS(0, "MM\0*")) return &TIFF;
    if (size >= 12 && STARTS(4, "ftyp")) return heif_family(data, size);
    if (STARTS(0, "\xFF\x0A") || STARTS(0, "\0\0\0\x0CJXL \r\n\x87\n")) return &JXL;
    if (STARTS(0, "8BPS") && size >= 6 && data[4] == 0 && (data[5] == 1 || data[5] == 2)) return &PSD;
    if (is_pnm(data, size)) return &PNM;
    if (is_icon_directory(data, size, 1)) return &ICO;
    if (is_icon_directory(data, size, 2)) return &CUR;
    if (STARTS(0, "RIFF") && STARTS(8, "ACON")) return &ANI;
    if (STARTS(0, "DDS ") && size >= 8 && data[4] == 124 && !data[5] && !data[6] && !data[7]) return &DDS;
    if (STARTS(0, "II\xBC") && size >= 4 && (data[3] == 0 || data[3] == 1)) return &JXR;
    if (is_svg(data, size)) return &SVG;
    return nullptr;
}

bool sniffed_format_has(const SniffedFormat* format, Str ext) {
    for (s64 i = 0; i < format->ext_count; i++)
        if (str_equal(ext, str_from(format->exts[i]))) return true;
    return false;
}
