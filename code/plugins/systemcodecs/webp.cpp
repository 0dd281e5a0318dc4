// WebP through libwebp and libwebpdemux: still pictures (lossy, lossless, with alpha) decoded
// straight into the host's pixel block, incrementally so that a file cut short keeps the rows
// that were read; animations composed frame by frame by the library's animation decoder
// (blending and disposal as the file says). The ICCP profile and the EXIF orientation apply
// to every frame.
#include <string.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include "colour.h"
#include "exif.h"
#include "systemcodecs.h"

namespace {

struct WebpMetadata {
    const uint8_t* icc;
    uint64_t icc_size;
    int orientation;
};

// The ICCP and EXIF chunks, from as much of the file as there is. They point into the file.
WebpMetadata metadata_of(const WebPData* file) {
    WebpMetadata m = {nullptr, 0, ORIENT_NONE};
    WebPDemuxState state;
    WebPDemuxer* demux = WebPDemuxPartial(file, &state);
    if (!demux) return m;
    uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk;
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
        m.icc = chunk.chunk.bytes;
        m.icc_size = chunk.chunk.size;
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        m.orientation = exif_orientation_of_block(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return m;
}

int32_t code_of(VP8StatusCode status) {
    return status == VP8_STATUS_OUT_OF_MEMORY ? sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP) : sys_code(SYS_DAMAGED, SYS_WEBP);
}

const char* status_text(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature the library does not read";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is truncated";
    default: return "not decodable";
    }
}

int32_t still_load(const WebPData* file, const WebPBitstreamFeatures& features, const WebpMetadata& meta,
                   PluginImage* out) {
    SysPicture picture = {nullptr, features.width, features.height};
    uint64_t bytes = sys_picture_bytes(picture.width, picture.height);
    // Lossless data is decoded into a picture of the library's own first (4 bytes a pixel), and
    // an alpha plane of lossy data into planes of a byte a pixel.
    uint64_t pixels = (uint64_t)picture.width * (uint64_t)picture.height;
    uint64_t library = features.format == 2 ? bytes : features.has_alpha ? 2 * pixels : 0;
    if (!sys_reserve(SYS_WEBP, bytes + library + sys_turn_bytes(picture.width, picture.height, meta.orientation)))
        return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
    picture.pixels = (uint8_t*)api.mem_realloc(nullptr, bytes);
    if (!picture.pixels) return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        api.mem_free(picture.pixels);
        return sys_code(SYS_DAMAGED, SYS_WEBP);
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.pixels;
    config.output.u.RGBA.stride = (int)(picture.width * 4);
    config.output.u.RGBA.size = (size_t)bytes;
    // Incremental, so that a file cut short still gives the rows before the cut.
    WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
    VP8StatusCode status = decoder ? WebPIUpdate(decoder, file->bytes, file->size) : VP8_STATUS_OUT_OF_MEMORY;
    int rows = 0;
    if (decoder && (status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) &&
        !WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr))
        rows = 0;
    if (decoder) WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);  // external memory: releases nothing of ours
    bool truncated = status == VP8_STATUS_SUSPENDED;
    if ((status != VP8_STATUS_OK && !truncated) || (truncated && rows <= 0)) {
        api.mem_free(picture.pixels);
        sys_log(SYS_WEBP, "%s", status_text(status));
        return truncated ? sys_code(SYS_DAMAGED, SYS_WEBP) : code_of(status);
    }
    sys_apply_profile(SYS_WEBP, meta.icc, meta.icc_size, picture, COLOUR_RGBA);
    if (!sys_upright(&picture, meta.orientation)) {
        api.mem_free(picture.pixels);
        return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
    }
    if (!sys_still_finish(picture, out)) return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
    if (truncated) {
        sys_log(SYS_WEBP, "the file is truncated; %d of %d rows shown", rows, features.height);
        sys_mark_damaged(out);
    }
    return SYS_OK;
}

int32_t animation_load(const WebPData* file, const WebpMetadata& meta, PluginImage* out) {
    // The canvas and the frame count first, from the container alone: the animation decoder
    // takes two canvases as soon as it is made.
    WebPDemuxer* demux = WebPDemux(file);
    if (!demux) {
        sys_log(SYS_WEBP, "the animation's container is damaged or truncated");
        return sys_code(SYS_DAMAGED, SYS_WEBP);
    }
    int64_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    uint64_t count = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    WebPDemuxDelete(demux);
    // The frames handed over, the decoder's two canvases and a turn's block, before any of them.
    if (picture_within_bounds(width, height, file->size, 0) &&
        !sys_reserve(SYS_WEBP, bytes_plus(bytes_times(sys_picture_bytes(width, height), count + 2),
                                          sys_turn_bytes(width, height, meta.orientation))))
        return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
    if (!picture_within_bounds(width, height, file->size, 0) || !animation_within_bounds(count, width, height)) {
        sys_log(SYS_WEBP, "%llu frames of %lld x %lld are beyond the bounds", (unsigned long long)count,
                (long long)width, (long long)height);
        return sys_code(SYS_TOO_LARGE, SYS_WEBP);
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return sys_code(SYS_DAMAGED, SYS_WEBP);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(file, &options);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info) || (int64_t)info.canvas_width != width ||
        (int64_t)info.canvas_height != height) {
        if (decoder) WebPAnimDecoderDelete(decoder);
        sys_log(SYS_WEBP, "the animation cannot be read");
        return sys_code(SYS_DAMAGED, SYS_WEBP);
    }
    uint64_t bytes = (uint64_t)width * (uint64_t)height * 4;
    SysFrames frames = {};
    int previous = 0;
    int64_t shown_width = width, shown_height = height;
    bool damaged = false, use_profile = meta.icc != nullptr;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
            damaged = true;
            break;
        }
        SysPicture picture = {(uint8_t*)api.mem_realloc(nullptr, bytes), width, height};
        if (!picture.pixels) {
            sys_frames_free(&frames);
            WebPAnimDecoderDelete(decoder);
            return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
        }
        memcpy(picture.pixels, canvas, bytes);
        // An unusable profile is logged once, at the first frame, and then left alone.
        if (use_profile) use_profile = sys_apply_profile(SYS_WEBP, meta.icc, meta.icc_size, picture, COLOUR_RGBA);
        if (!sys_upright(&picture, meta.orientation)) api.mem_free(picture.pixels), picture.pixels = nullptr;
        uint64_t delay = timestamp > previous ? (uint64_t)(timestamp - previous) * 1000 : 0;
        previous = timestamp;
        if (!picture.pixels || !sys_frames_push(&frames, picture.pixels, delay)) {
            sys_frames_free(&frames);
            WebPAnimDecoderDelete(decoder);
            return sys_code(SYS_OUT_OF_MEMORY, SYS_WEBP);
        }
        shown_width = picture.width, shown_height = picture.height;
    }
    WebPAnimDecoderDelete(decoder);
    if (frames.count == 0) {
        sys_log(SYS_WEBP, "no frame of the animation could be read");
        return sys_code(SYS_DAMAGED, SYS_WEBP);
    }
    if (damaged) sys_log(SYS_WEBP, "frame %lld is damaged; the frames before it are shown", (long long)frames.count + 1);
    // The file's loop count is the number of plays, 0 for ever, as browsers read it.
    sys_frames_finish(&frames, shown_width, shown_height, info.loop_count, out);
    if (damaged) sys_mark_damaged(out);
    return SYS_OK;
}

}  // namespace

int32_t webp_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    WebPData file = {data, (size_t)size};
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(data, (size_t)size, &features);
    if (status != VP8_STATUS_OK) {
        sys_log(SYS_WEBP, "%s", status_text(status));
        if (status == VP8_STATUS_UNSUPPORTED_FEATURE) return PLUGIN_DECLINED;
        return code_of(status);
    }
    WebpMetadata meta = metadata_of(&file);
    if (features.has_animation) return animation_load(&file, meta, out);
    // Lossless WebP can code a pixel in no bits at all: only the pixel bound holds.
    if (!picture_within_bounds(features.width, features.height, size, 0)) {
        sys_log(SYS_WEBP, "a picture of %d x %d is beyond the bounds", features.width, features.height);
        return sys_code(SYS_TOO_LARGE, SYS_WEBP);
    }
    return still_load(&file, features, meta, out);
}
