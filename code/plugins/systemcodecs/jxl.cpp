// JPEG XL through libjxl: still pictures and animations (every frame whole, blended by the
// library), the file's orientation turned upright here, a colour space other than sRGB converted
// through its ICC profile. The library's memory comes from the host heap and all of it is
// given back when the decoder is destroyed. A file cut short keeps what was decoded.
#include <string.h>

#include <jxl/decode.h>

#include "colour.h"
#include "systemcodecs.h"

namespace {

// A block the library asked for and did not get since the decode began: the library then
// reports an error of its own, which is the host's refusal, not damaged data. Touched only
// inside load_image, which the host never calls twice at once.
bool jxl_alloc_failed = false;

void* jxl_alloc(void*, size_t size) {
    void* block = api.mem_realloc(nullptr, size);
    if (!block) jxl_alloc_failed = true;
    return block;
}
void jxl_free(void*, void* block) {
    if (block) api.mem_free(block);
}
const JxlMemoryManager JXL_MEMORY = {nullptr, jxl_alloc, jxl_free};

// The frames the decoder would hand over, counted from their headers alone: no pixel is
// decoded and the frames' data is skipped. As far as the file goes when it is cut short.
uint64_t frames_declared(const uint8_t* data, uint64_t size) {
    JxlDecoder* dec = JxlDecoderCreate(&JXL_MEMORY);
    if (!dec) return 0;
    uint64_t count = 0;
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_FRAME) == JXL_DEC_SUCCESS &&
        JxlDecoderSetInput(dec, data, (size_t)size) == JXL_DEC_SUCCESS) {
        JxlDecoderCloseInput(dec);
        while (JxlDecoderProcessInput(dec) == JXL_DEC_FRAME) count++;
    }
    JxlDecoderDestroy(dec);
    return count;
}

// Whether the pixels the decoder gives are sRGB already (or grey with sRGB's curve).
bool is_srgb(const JxlColorEncoding& c) {
    bool curve = c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB && c.white_point == JXL_WHITE_POINT_D65;
    if (c.color_space == JXL_COLOR_SPACE_GRAY) return curve;
    return c.color_space == JXL_COLOR_SPACE_RGB && curve && c.primaries == JXL_PRIMARIES_SRGB;
}

struct JxlDecode {
    JxlDecoder* decoder;
    SysFrames frames;
    uint8_t* current;  // the block of the frame being decoded, not yet in the list
};

int32_t jxl_end(JxlDecode* d, int32_t code) {
    if (d->current) api.mem_free(d->current);
    if (code != SYS_OK) sys_frames_free(&d->frames);
    if (d->decoder) JxlDecoderDestroy(d->decoder);
    return code;
}

}  // namespace

int32_t jxl_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    const int32_t damaged = sys_code(SYS_DAMAGED, SYS_JXL), no_memory = sys_code(SYS_OUT_OF_MEMORY, SYS_JXL);
    jxl_alloc_failed = false;
    JxlDecode d = {};
    d.decoder = JxlDecoderCreate(&JXL_MEMORY);
    if (!d.decoder) return no_memory;
    JxlDecoder* dec = d.decoder;
    // The orientation is applied here, as for every other format, and the frames come whole.
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, data, (size_t)size) != JXL_DEC_SUCCESS)
        return jxl_end(&d, no_memory);
    // The input is never closed: a file cut short then ends in a request for more input, which
    // is handled below, rather than in an error that this build of the library traces on
    // standard error.

    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info = {};
    uint8_t* icc = nullptr;
    uint64_t icc_size = 0;
    uint64_t delay = 0, frame_bytes = 0;
    bool truncated = false, have_info = false, damaged_after = false;
    for (bool done = false; !done;) {
        JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS) return jxl_end(&d, damaged);
            // Only the pixel bound: JPEG XL can describe a large picture in very few bytes.
            if (!picture_within_bounds(info.xsize, info.ysize, size, 0)) {
                sys_log(SYS_JXL, "a picture of %u x %u is beyond the bounds", info.xsize, info.ysize);
                return jxl_end(&d, sys_code(SYS_TOO_LARGE, SYS_JXL));
            }
            frame_bytes = (uint64_t)info.xsize * info.ysize * 4;
            // Every frame of the file, and a turn's block, before the first is decoded (the
            // library's own blocks come from the host and are counted as it takes them).
            uint64_t frames = info.have_animation ? frames_declared(data, size) : 1;
            if (!sys_reserve(SYS_JXL, bytes_plus(bytes_times(frame_bytes, frames),
                                                 sys_turn_bytes(info.xsize, info.ysize, (int)info.orientation))))
                return jxl_end(&d, no_memory);
            have_info = true;
            break;
        }
        case JXL_DEC_COLOR_ENCODING: {
            JxlColorEncoding encoding;
            if (JxlDecoderGetColorAsEncodedProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
                    JXL_DEC_SUCCESS &&
                is_srgb(encoding))
                break;
            size_t bytes = 0;
            if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &bytes) != JXL_DEC_SUCCESS ||
                bytes == 0)
                break;
            icc = (uint8_t*)api.scratch_realloc(nullptr, bytes);
            if (icc && JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, icc, bytes) ==
                           JXL_DEC_SUCCESS)
                icc_size = bytes;
            break;
        }
        case JXL_DEC_FRAME: {
            JxlFrameHeader header;
            delay = 0;
            if (JxlDecoderGetFrameHeader(dec, &header) == JXL_DEC_SUCCESS && info.have_animation &&
                info.animation.tps_numerator > 0)
                delay = (uint64_t)header.duration * 1000000ull * info.animation.tps_denominator /
                        info.animation.tps_numerator;
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t bytes = 0;
            if (JxlDecoderImageOutBufferSize(dec, &format, &bytes) != JXL_DEC_SUCCESS || bytes != frame_bytes)
                return jxl_end(&d, damaged);
            if (!animation_within_bounds((uint64_t)d.frames.count + 1, info.xsize, info.ysize)) {
                sys_log(SYS_JXL, "more than %lld frames of %u x %u are beyond the bounds", (long long)d.frames.count,
                        info.xsize, info.ysize);
                return jxl_end(&d, sys_code(SYS_TOO_LARGE, SYS_JXL));
            }
            d.current = (uint8_t*)api.mem_realloc(nullptr, bytes);
            if (!d.current) return jxl_end(&d, no_memory);
            if (JxlDecoderSetImageOutBuffer(dec, &format, d.current, bytes) != JXL_DEC_SUCCESS) return jxl_end(&d, damaged);
            break;
        }
        case JXL_DEC_FULL_IMAGE: {
            uint8_t* pixels = d.current;
            d.current = nullptr;
            if (!sys_frames_push(&d.frames, pixels, delay)) return jxl_end(&d, no_memory);
            break;
        }
        case JXL_DEC_SUCCESS: done = true; break;
        case JXL_DEC_NEED_MORE_INPUT:
            // Cut short: a frame under way keeps what the decoder can show of it. Once the frames
            // of a still picture are in, whatever else the file lacked is no part of them.
            truncated = d.current || d.frames.count == 0 || info.have_animation;
            if (d.current && JxlDecoderFlushImage(dec) == JXL_DEC_SUCCESS) {
                uint8_t* pixels = d.current;
                d.current = nullptr;
                if (!sys_frames_push(&d.frames, pixels, delay)) return jxl_end(&d, no_memory);
            }
            done = true;
            break;
        default:
            if (jxl_alloc_failed) {
                sys_log(SYS_JXL, "out of memory");
                return jxl_end(&d, no_memory);
            }
            sys_log(SYS_JXL, "%s", d.frames.count ? "damaged data after the frames shown" : "damaged data");
            if (d.frames.count == 0) return jxl_end(&d, damaged);
            damaged_after = true;
            done = true;
            break;
        }
    }
    if (!have_info || d.frames.count == 0) {
        sys_log(SYS_JXL, "%s", truncated ? "the file is truncated before any pixel" : "no frame");
        return jxl_end(&d, damaged);
    }
    if (truncated) sys_log(SYS_JXL, "the file is truncated; shown as far as it goes");
    // Colour first, on the stored pixels; then upright. Every frame has the same size.
    int64_t width = info.xsize, height = info.ysize;
    bool use_profile = icc_size > 0;
    ColourLayout layout = info.num_color_channels == 1 ? COLOUR_GREY_RGBA : COLOUR_RGBA;
    for (int64_t i = 0; i < d.frames.count; i++) {
        SysPicture picture = {d.frames.frames[i].pixels, info.xsize, info.ysize};
        if (use_profile) use_profile = sys_apply_profile(SYS_JXL, icc, icc_size, picture, layout);
        if (!sys_upright(&picture, (int)info.orientation)) return jxl_end(&d, no_memory);
        d.frames.frames[i].pixels = picture.pixels;
        width = picture.width, height = picture.height;
    }
    // num_loops is the number of plays, 0 for ever.
    sys_frames_finish(&d.frames, width, height, info.have_animation ? info.animation.num_loops : 0, out);
    d.frames = {};
    if (truncated || damaged_after) sys_mark_damaged(out);
    return jxl_end(&d, SYS_OK);
}
