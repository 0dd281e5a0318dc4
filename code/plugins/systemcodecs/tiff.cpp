// TIFF through libtiff, first page only: 8- and 16-bit samples, RGB, grey, palette and alpha, in
// the compressions the library was built with, by its RGBA interface; CMYK of 8 and 16 bits by
// tiff_cmyk.cpp (through its ICC profile, or the default CMYK one). The orientation tag is turned upright
// here. The library's messages come to this file's handlers, never to the terminal. Declines
// what neither reader takes.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <tiffio.h>

#include "colour.h"
#include "systemcodecs.h"
#include "tiff_cmyk.h"

namespace {

struct MemoryFile {
    const uint8_t* data;
    uint64_t size, at;
};

tmsize_t read_proc(thandle_t handle, void* into, tmsize_t count) {
    MemoryFile* f = (MemoryFile*)handle;
    uint64_t left = f->at < f->size ? f->size - f->at : 0, n = count < 0 ? 0 : (uint64_t)count;
    if (n > left) n = left;
    memcpy(into, f->data + f->at, n);
    f->at += n;
    return (tmsize_t)n;
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile* f = (MemoryFile*)handle;
    uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : 0;
    f->at = base + offset;  // the reads clamp a position past the end
    return f->at;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return ((MemoryFile*)handle)->size; }

struct Messages {
    int errors;
    char first[256];
};

int on_error(TIFF*, void* context, const char*, const char* format, va_list args) {
    Messages* m = (Messages*)context;
    if (m->errors++ == 0) vsnprintf(m->first, sizeof m->first, format, args);
    return 1;  // handled: the library's own handler prints nothing
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most pixels one byte can describe under each compression (at 1 bit a pixel), where the
// coding has such a limit; 0 where it has none worth stating (fax codes, LZMA, Zstandard), and
// only the pixel bound holds.
uint64_t pixels_per_byte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 8;
    case COMPRESSION_PACKBITS: return 512;       // a two-byte run of 128 bytes
    case COMPRESSION_LZW: return 32768;          // a 12-bit code for up to 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 8256;       // deflate packs at most 1032 bytes into one
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 512;          // a bit for each 8 x 8 block at the least
    default: return 0;
    }
}

}  // namespace

int32_t tiff_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    const int32_t damaged = sys_code(SYS_DAMAGED, SYS_TIFF), no_memory = sys_code(SYS_OUT_OF_MEMORY, SYS_TIFF);
    MemoryFile file = {data, size, 0};
    Messages messages = {};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return no_memory;
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &messages);
    // No single block of the library's beyond the largest picture's worth.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)(CODEC_MAX_PIXELS * 4));
    // "m": no mapping of the file; the reads above serve every access.
    TIFF* tif = TIFFClientOpenExt("memory", "rm", (thandle_t)&file, read_proc, write_proc, seek_proc, close_proc,
                                  size_proc, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        sys_log(SYS_TIFF, "%s", messages.errors ? messages.first : "not readable");
        return damaged;
    }
    uint32_t w = 0, h = 0;
    uint16_t compression = COMPRESSION_NONE, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (!picture_within_bounds(w, h, size, pixels_per_byte(compression))) {
        sys_log(SYS_TIFF, "a picture of %u x %u is beyond the bounds", w, h);
        TIFFClose(tif);
        return sys_code(SYS_TOO_LARGE, SYS_TIFF);
    }
    uint32_t icc_size = 0;
    const uint8_t* icc_in_file = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc_in_file)) icc_size = 0, icc_in_file = nullptr;
    // The library's tag storage ends with TIFFClose: the profile is copied out.
    uint8_t* icc = icc_size ? (uint8_t*)api.scratch_realloc(nullptr, icc_size) : nullptr;
    if (icc) memcpy(icc, icc_in_file, icc_size);

    SysPicture picture = {nullptr, (int64_t)w, (int64_t)h};
    uint64_t count = (uint64_t)w * h;
    picture.pixels = (uint8_t*)api.mem_realloc(nullptr, count * 4);
    if (!picture.pixels) {
        TIFFClose(tif);
        return no_memory;
    }
    int orientation = ORIENTATION_TOPLEFT;
    TiffCmyk cmyk_layout = {};
    bool cmyk = tiff_cmyk_layout(tif, &cmyk_layout);
    bool premultiplied = false, shown_as_decoded = false;
    if (cmyk) {
        // Converted to R, G, B, A by the reader itself.
        TiffCmykResult read = tiff_cmyk_read(tif, cmyk_layout, picture, icc, icc_size, size, pixels_per_byte(compression));
        uint16_t tag = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tag);
        orientation = tag;
        if (read != TIFF_CMYK_READ && read != TIFF_CMYK_PARTLY) {
            TIFFClose(tif);
            api.mem_free(picture.pixels);
            if (read == TIFF_CMYK_NO_MEMORY) return no_memory;
            if (read == TIFF_CMYK_TOO_LARGE) return sys_code(SYS_TOO_LARGE, SYS_TIFF);
            sys_log(SYS_TIFF, "%s", messages.errors ? messages.first : "not one row could be read");
            return damaged;
        }
        shown_as_decoded = read == TIFF_CMYK_PARTLY;
    } else {
        char refusal[1024] = {};
        TIFFRGBAImage image;
        if (!TIFFRGBAImageOK(tif, refusal) || !TIFFRGBAImageBegin(&image, tif, 0, refusal)) {
            TIFFClose(tif);
            api.mem_free(picture.pixels);
            sys_log(SYS_TIFF, "declined: %s", refusal);
            return PLUGIN_DECLINED;
        }
        // Asked for the file's own orientation, the library flips nothing: the rows come as
        // stored, top first, and the turn upright is made here for all eight orientations.
        orientation = image.orientation;
        image.req_orientation = image.orientation;
        // R, G, B, A in each 32-bit word's bytes from the lowest up: the block's byte order. The
        // library goes on past a strip or tile it cannot read (cut short), and says so.
        int errors_before = messages.errors;
        if (!TIFFRGBAImageGet(&image, (uint32_t*)picture.pixels, w, h) || messages.errors > errors_before)
            shown_as_decoded = true;
        premultiplied = image.alpha != 0;  // the interface premultiplies unassociated alpha too
        TIFFRGBAImageEnd(&image);
    }
    TIFFClose(tif);
    if (shown_as_decoded && messages.errors == 0) {
        api.mem_free(picture.pixels);
        return damaged;
    }
    if (premultiplied) sys_unpremultiply(picture.pixels, count);
    if (!cmyk) {
        bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        sys_apply_profile(SYS_TIFF, icc, icc_size, picture, grey ? COLOUR_GREY_RGBA : COLOUR_RGBA);
    }
    if (!sys_upright(&picture, orientation >= 1 && orientation <= 8 ? orientation : 1)) {
        api.mem_free(picture.pixels);
        return no_memory;
    }
    if (!sys_still_finish(picture, out)) return no_memory;
    if (shown_as_decoded) {
        sys_log(SYS_TIFF, "damaged or truncated, shown as decoded: %s", messages.first);
        sys_mark_damaged(out);
    }
    return SYS_OK;
}
