// GIF through giflib, record by record: every frame is put on a canvas of the logical screen's
// size (offsets, the transparent index, disposal none, background and previous), and each
// frame handed over is the whole canvas as it is shown. A file cut short keeps the frames and
// rows that were read. Never reads the whole file into the library's frame list (DGifSlurp),
// which would take every frame's raster at once; the frames are counted from the file's blocks
// first, and the memory budget asked for all of them.
#include <string.h>

#include <gif_lib.h>

#include "gif_blocks.h"
#include "systemcodecs.h"

namespace {

// A 12-bit LZW code stands for at most 4096 pixels; no frame or canvas may claim more per byte.
constexpr uint64_t GIF_PIXELS_PER_BYTE = 4096;
// Browsers show a delay of 0 or 1 hundredth as 100 ms, and so do we.
constexpr uint64_t GIF_SHORT_DELAY_US = 100000;

struct Reader {
    const uint8_t* data;
    uint64_t size, at;
};

int read_bytes(GifFileType* gif, GifByteType* into, int count) {
    Reader* r = (Reader*)gif->UserData;
    uint64_t left = r->size - r->at, n = count < 0 ? 0 : (uint64_t)count;
    if (n > left) n = left;
    memcpy(into, r->data + r->at, n);
    r->at += n;
    return (int)n;
}

uint64_t delay_of(int hundredths) { return hundredths <= 1 ? GIF_SHORT_DELAY_US : (uint64_t)hundredths * 10000; }

// What a decode holds, freed together on every way out.
struct GifDecode {
    GifFileType* gif;
    uint8_t* canvas;
    SysFrames frames;
};

int32_t gif_end(GifDecode* d, int32_t code) {
    if (code != SYS_OK) sys_frames_free(&d->frames);
    if (d->canvas) api.mem_free(d->canvas);
    int ignored = 0;
    if (d->gif) DGifCloseFile(d->gif, &ignored);
    return code;
}

// Puts one decoded row of colour indices at canvas row y, columns x0 ... x0 + count - 1
// (already clipped to the canvas); the transparent index leaves the target as it is.
void put_row(uint8_t* target, int64_t width, int64_t y, int64_t x0, const GifPixelType* indices, int64_t count,
             const ColorMapObject* map, int transparent) {
    uint8_t* out = target + ((uint64_t)y * (uint64_t)width + (uint64_t)x0) * 4;
    for (int64_t i = 0; i < count; i++, out += 4) {
        int index = indices[i];
        if (index == transparent) continue;
        if (index < map->ColorCount) {
            const GifColorType& c = map->Colors[index];
            out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
        } else {
            out[0] = out[1] = out[2] = 0;  // an index beyond the map: black
        }
        out[3] = 255;
    }
}

}  // namespace

int32_t gif_load(const uint8_t* data, uint64_t size, PluginImage* out) {
    const int32_t damaged = sys_code(SYS_DAMAGED, SYS_GIF), too_large = sys_code(SYS_TOO_LARGE, SYS_GIF),
                  no_memory = sys_code(SYS_OUT_OF_MEMORY, SYS_GIF);
    Reader reader = {data, size, 0};
    GifDecode d = {};
    int error = 0;
    d.gif = DGifOpen(&reader, read_bytes, &error);
    if (!d.gif) {
        sys_log(SYS_GIF, "%s", GifErrorString(error) ? GifErrorString(error) : "not readable");
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? no_memory : damaged;
    }
    GifFileType* gif = d.gif;
    int64_t width = gif->SWidth, height = gif->SHeight;
    uint64_t canvas_bytes = 0;
    // The graphic control of the next frame, and the animation's loop count.
    GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool looping = false;
    uint64_t loops = 0;
    bool truncated = false;
    GifPixelType* line = nullptr;

    for (bool done = false; !done && !truncated;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            truncated = true;
            break;
        }
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                truncated = true;
                break;
            }
            bool netscape = code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
                            (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    truncated = true;
                    break;
                }
                if (netscape && block && block[0] >= 3 && block[1] == 1) {
                    looping = true;
                    loops = (uint64_t)block[2] | (uint64_t)block[3] << 8;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                truncated = true;
                break;
            }
            const GifImageDesc& image = gif->Image;
            int64_t fx = image.Left, fy = image.Top, fw = image.Width, fh = image.Height;
            if (!d.canvas) {
                // A screen of no size takes the first frame's extent.
                if (width <= 0 || height <= 0) width = fx + fw, height = fy + fh;
                if (!picture_within_bounds(width, height, size, GIF_PIXELS_PER_BYTE)) {
                    sys_log(SYS_GIF, "a canvas of %lld x %lld is beyond the bounds", (long long)width, (long long)height);
                    return gif_end(&d, too_large);
                }
                canvas_bytes = (uint64_t)width * (uint64_t)height * 4;
                // Each frame handed over is a whole canvas, and the canvas is kept beside them:
                // the budget is asked for all the frames the file holds before any is decoded.
                if (!sys_reserve(SYS_GIF, bytes_times(canvas_bytes, gif_image_count(data, size) + 1)))
                    return gif_end(&d, no_memory);
                d.canvas = (uint8_t*)api.mem_realloc(nullptr, canvas_bytes);
                line = (GifPixelType*)api.scratch_realloc(nullptr, 65536);
                if (!d.canvas || !line) return gif_end(&d, no_memory);
            }
            if (fw > 0 && fh > 0 && !picture_within_bounds(fw, fh, size, GIF_PIXELS_PER_BYTE)) {
                sys_log(SYS_GIF, "a frame of %lld x %lld is beyond the bounds", (long long)fw, (long long)fh);
                return gif_end(&d, too_large);
            }
            if (!animation_within_bounds((uint64_t)d.frames.count + 1, width, height)) {
                sys_log(SYS_GIF, "more than %lld frames of %lld x %lld is beyond the bounds", (long long)d.frames.count,
                        (long long)width, (long long)height);
                return gif_end(&d, too_large);
            }
            const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
            if (!map) {
                sys_log(SYS_GIF, "a frame without a colour table");
                return gif_end(&d, damaged);
            }
            uint8_t* shown = (uint8_t*)api.mem_realloc(nullptr, canvas_bytes);
            if (!shown) return gif_end(&d, no_memory);
            // Disposal "none" draws on the canvas itself, which the frame then shows; the others
            // draw on a copy, and the canvas keeps (previous) or clears (background) the area.
            int disposal = control.DisposalMode;
            bool keep = disposal != DISPOSE_BACKGROUND && disposal != DISPOSE_PREVIOUS;
            if (!keep) memcpy(shown, d.canvas, canvas_bytes);
            uint8_t* target = keep ? d.canvas : shown;

            // Rows of the frame in file order; interlaced frames come in four passes.
            static const int pass_start[4] = {0, 4, 2, 1}, pass_step[4] = {8, 8, 4, 2};
            int passes = image.Interlace ? 4 : 1;
            int64_t x0 = fx < width ? fx : width, x1 = fx + fw < width ? fx + fw : width;
            for (int pass = 0; pass < passes && !truncated; pass++) {
                int64_t start = image.Interlace ? pass_start[pass] : 0, step = image.Interlace ? pass_step[pass] : 1;
                for (int64_t row = start; row < fh; row += step) {
                    if (DGifGetLine(gif, line, (int)fw) == GIF_ERROR) {
                        truncated = true;
                        break;
                    }
                    int64_t y = fy + row;
                    if (y < height && x1 > x0) put_row(target, width, y, x0, line, x1 - x0, map, control.TransparentColor);
                }
            }
            if (keep) memcpy(shown, d.canvas, canvas_bytes);
            if (disposal == DISPOSE_BACKGROUND) {
                // Browsers clear to transparent, not to the background colour.
                int64_t y1 = fy + fh < height ? fy + fh : height;
                for (int64_t y = fy; y < y1 && x1 > x0; y++)
                    memset(d.canvas + ((uint64_t)y * (uint64_t)width + (uint64_t)x0) * 4, 0, (uint64_t)(x1 - x0) * 4);
            }
            if (!sys_frames_push(&d.frames, shown, delay_of(control.DelayTime))) return gif_end(&d, no_memory);
            control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            break;
        }
        case TERMINATE_RECORD_TYPE: done = true; break;
        default: break;
        }
    }
    if (d.frames.count == 0) {
        sys_log(SYS_GIF, "no frame could be read: %s", GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "");
        return gif_end(&d, gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? no_memory : damaged);
    }
    if (truncated) sys_log(SYS_GIF, "the file is truncated or damaged after frame %lld; shown as far as it goes",
                           (long long)d.frames.count);
    // No NETSCAPE loop block: the animation plays once. A count of n repeats it n times after
    // the first play (n + 1 plays in all), as browsers do; 0 repeats it forever.
    uint64_t plays = !looping ? 1 : loops == 0 ? 0 : loops + 1;
    sys_frames_finish(&d.frames, width, height, plays, out);
    d.frames = {};  // handed over
    if (truncated) sys_mark_damaged(out);
    return gif_end(&d, SYS_OK);
}
