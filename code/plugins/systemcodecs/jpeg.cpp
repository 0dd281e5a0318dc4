// JPEG through libjpeg-turbo's libjpeg interface: baseline, progressive and arithmetic-coded
// files, grey, colour, CMYK and YCCK (Adobe's inverted CMYK), decoded straight into the pixel
// block handed to the host, whole or scaled by 1/2, 1/4 or 1/8. A file cut short shows what
// was decoded (the rest of a baseline file grey) and says so in its log line. Declines 12-bit
// samples and the coding variants this build of the library lacks.
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

#include "colour.h"
#include "exif.h"
#include "icc.h"
#include "systemcodecs.h"

namespace {

// Every 8 x 8 block of the full-resolution component costs at least one bit (its DC code in a
// progressive first scan): no file describes more pixels per byte.
constexpr uint64_t JPEG_PIXELS_PER_BYTE = 512;
// The library's own working memory (a progressive file's coefficients, 2 bytes a sample and
// component, are the largest part) may grow to this; beyond it the decode fails as out of memory.
constexpr long JPEG_MAX_WORKING_MEMORY = 2l << 30;

struct JpegErrors {
    jpeg_error_mgr manager;  // first: the library hands the handler this address
    jmp_buf jump;
    int32_t code;
    bool truncated, corrupt;
    bool pixels_lost;  // a warning of data the picture lacks (cut short, bad codes), not merely odd
    char message[JMSG_LENGTH_MAX];
};

// Everything a failure inside the library must still find: the library leaves through longjmp,
// so nothing that changes after setjmp may live in a local variable.
struct JpegDecode {
    jpeg_decompress_struct info;
    JpegErrors errors;
    uint8_t* pixels;
    bool created;
    SysPrefault prefault;
};

void on_error(j_common_ptr info) {
    JpegErrors* errors = (JpegErrors*)info->err;
    switch (errors->manager.msg_code) {
    case JERR_BAD_PRECISION:  // 12-bit samples: this build reads 8 only
    case JERR_ARITH_NOTIMPL:
    case JERR_NOTIMPL:
        errors->code = PLUGIN_DECLINED;
        break;
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
        errors->code = sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
        break;
    default: errors->code = sys_code(SYS_DAMAGED, SYS_JPEG);
    }
    errors->manager.format_message(info, errors->message);
    longjmp(errors->jump, 1);
}

// Warnings (level -1) mark damaged or missing data; the library goes on with what it has. The
// trace messages (levels 0 and up) are dropped. Nothing is printed here.
void on_message(j_common_ptr info, int level) {
    JpegErrors* errors = (JpegErrors*)info->err;
    if (level >= 0) return;
    switch (errors->manager.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC: errors->pixels_lost = true; break;
    default: break;  // extra bytes between segments, an odd profile or revision: the pixels are whole
    }
    if (errors->manager.msg_code == JWRN_JPEG_EOF) {
        errors->truncated = true;
    } else if (!errors->corrupt) {
        errors->corrupt = true;
        errors->manager.format_message(info, errors->message);
    }
    errors->manager.num_warnings++;
}

void on_output(j_common_ptr) {}

// The reduction 1/8, 1/4 or 1/2 (or none) for a picture whose upright size is width x height to
// be fitted into box_width x box_height: the smallest that reaches the box in one direction is
// at least as large as the fitted picture, whose other side is then within the box.
unsigned reduction_for(int64_t width, int64_t height, int64_t box_width, int64_t box_height) {
    static constexpr unsigned DENOMINATORS[] = {8, 4, 2};
    for (unsigned denominator : DENOMINATORS) {
        int64_t w = (width + denominator - 1) / denominator, h = (height + denominator - 1) / denominator;
        if (w >= box_width || h >= box_height) return denominator;
    }
    return 1;
}

// One decode, whole (box_width and box_height 0) or reduced; the upright full size goes to
// *full_width and *full_height when they are given.
int32_t jpeg_decode(const uint8_t* data, uint64_t size, int64_t box_width, int64_t box_height, int64_t* full_width,
                    int64_t* full_height, PluginImage* out) {
    JpegDecode* d = (JpegDecode*)api.scratch_realloc(nullptr, sizeof(JpegDecode));
    if (!d) return sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
    d->info.err = jpeg_std_error(&d->errors.manager);
    d->errors.manager.error_exit = on_error;
    d->errors.manager.emit_message = on_message;
    d->errors.manager.output_message = on_output;
    if (setjmp(d->errors.jump)) {
        if (d->created) jpeg_destroy_decompress(&d->info);
        sys_prefault_end(&d->prefault);
        if (d->pixels) api.mem_free(d->pixels);
        if (d->errors.code == PLUGIN_DECLINED) sys_log(SYS_JPEG, "declined: %s", d->errors.message);
        else sys_log(SYS_JPEG, "%s", d->errors.message);
        return d->errors.code;
    }
    jpeg_create_decompress(&d->info);
    d->created = true;
    d->info.mem->max_memory_to_use = JPEG_MAX_WORKING_MEMORY;
    jpeg_mem_src(&d->info, data, (unsigned long)size);
    if (jpeg_read_header(&d->info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d->info);
        sys_log(SYS_JPEG, "no picture, only tables");
        return sys_code(SYS_DAMAGED, SYS_JPEG);
    }
    int64_t width = d->info.image_width, height = d->info.image_height;
    if (!picture_within_bounds(width, height, size, JPEG_PIXELS_PER_BYTE)) {
        jpeg_destroy_decompress(&d->info);
        sys_log(SYS_JPEG, "a picture of %lld x %lld is beyond the bounds", (long long)width, (long long)height);
        return sys_code(SYS_TOO_LARGE, SYS_JPEG);
    }
    int orientation = exif_orientation_of_jpeg(data, (size_t)size);
    bool swaps = orientation_swaps_sides(orientation);
    if (full_width) *full_width = swaps ? height : width;
    if (full_height) *full_height = swaps ? width : height;

    // CMYK and YCCK come out as C, M, Y, K (4 bytes, as R, G, B, A would) and are turned into
    // colour in place afterwards.
    J_COLOR_SPACE stored = d->info.jpeg_color_space;
    bool cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
    d->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    if (box_width > 0 || box_height > 0) {
        d->info.scale_num = 1;
        d->info.scale_denom = swaps ? reduction_for(height, width, box_width, box_height)
                                    : reduction_for(width, height, box_width, box_height);
    }
    jpeg_calc_output_dimensions(&d->info);
    SysPicture picture = {nullptr, (int64_t)d->info.output_width, (int64_t)d->info.output_height};
    if (d->info.output_components != 4) {  // the library's promise for both spaces asked
        jpeg_destroy_decompress(&d->info);
        return sys_code(SYS_DAMAGED, SYS_JPEG);
    }
    // The picture, a turn's block, and a progressive file's coefficients for the whole picture
    // (at most 2 bytes a sample and component), which the library keeps while it decodes.
    uint64_t samples = (uint64_t)width * (uint64_t)height * (uint64_t)d->info.num_components;
    uint64_t coefficients = d->info.progressive_mode ? 2 * samples : 0;
    if (!sys_reserve(SYS_JPEG, sys_picture_bytes(picture.width, picture.height) + coefficients +
                                   sys_turn_bytes(picture.width, picture.height, orientation))) {
        jpeg_destroy_decompress(&d->info);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
    }
    d->pixels = (uint8_t*)api.mem_realloc(nullptr, (uint64_t)picture.width * (uint64_t)picture.height * 4);
    if (!d->pixels) {
        jpeg_destroy_decompress(&d->info);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
    }
    sys_prefault_begin(&d->prefault, d->pixels, (uint64_t)picture.width * (uint64_t)picture.height * 4);
    jpeg_start_decompress(&d->info);
    // Straight into the host's block, a few rows at a time.
    uint64_t row_bytes = (uint64_t)picture.width * 4;
    while (d->info.output_scanline < d->info.output_height) {
        JSAMPROW rows[8];
        JDIMENSION first = d->info.output_scanline, count = d->info.output_height - first;
        if (count > 8) count = 8;
        for (JDIMENSION i = 0; i < count; i++) rows[i] = d->pixels + (uint64_t)(first + i) * row_bytes;
        if (jpeg_read_scanlines(&d->info, rows, count) == 0) break;  // only a suspending source stops
    }
    sys_prefault_end(&d->prefault);
    jpeg_finish_decompress(&d->info);
    bool adobe = d->info.saw_Adobe_marker;
    jpeg_destroy_decompress(&d->info);
    d->created = false;
    picture.pixels = d->pixels;
    d->pixels = nullptr;

    IccBytes icc = icc_profile_of_jpeg(&api, data, (size_t)size);
    // Adobe's files (the marker is present) store CMYK inverted, 255 for no ink.
    ColourLayout layout = !cmyk ? (stored == JCS_GRAYSCALE ? COLOUR_GREY_RGBA : COLOUR_RGBA)
                          : adobe ? COLOUR_CMYK_INVERTED
                                  : COLOUR_CMYK;
    if (cmyk) sys_cmyk_to_rgba(SYS_JPEG, icc.data, icc.size, picture, layout);
    else sys_apply_profile(SYS_JPEG, icc.data, icc.size, picture, layout);
    if (!sys_upright(&picture, orientation)) {
        api.mem_free(picture.pixels);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
    }
    if (!sys_still_finish(picture, out)) return sys_code(SYS_OUT_OF_MEMORY, SYS_JPEG);
    if (d->errors.truncated) sys_log(SYS_JPEG, "the file is truncated; shown as far as it goes");
    else if (d->errors.corrupt) sys_log(SYS_JPEG, "damaged data, shown as decoded: %s", d->errors.message);
    if (d->errors.pixels_lost) sys_mark_damaged(out);
    return SYS_OK;
}

}  // namespace

int32_t jpeg_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    return jpeg_decode(data, size, 0, 0, nullptr, nullptr, out);
}

int32_t jpeg_load_reduced(const uint8_t* data, uint64_t size, int64_t box_width, int64_t box_height,
                          int64_t* full_width, int64_t* full_height, PluginImage* out) {
    // A box without size is reached by the smallest reduction.
    return jpeg_decode(data, size, box_width > 0 ? box_width : 1, box_height > 0 ? box_height : 1, full_width,
                       full_height, out);
}
