// The GIF path: the screen and loop count from the file's metadata, each frame's place and rules
// from its own (/imgdesc, /grctlext, or the file's bytes where the metadata lost them), composed
// on one canvas into full-size pictures. Every pixel block is released on failure; a frame after
// the first that cannot be read ends the animation there, as browsers show what came before.
#include <string.h>

#include "wiccodec.h"

namespace {

constexpr int MAX_APPLICATION_EXTENSIONS = 32;
constexpr uint32_t DISPOSE_BACKGROUND = 2, DISPOSE_PREVIOUS = 3;

// L"/[n]appext/" followed by field, into name (64 units).
void appext_query(wchar_t* name, int n, const wchar_t* field) {
    int at = 0;
    for (const wchar_t* p = L"/["; *p; p++) name[at++] = *p;
    wchar_t digits[8];
    int count = 0;
    do digits[count++] = (wchar_t)(L'0' + n % 10);
    while ((n /= 10) > 0);
    while (count > 0) name[at++] = digits[--count];
    for (const wchar_t* p = L"]appext/"; *p; p++) name[at++] = *p;
    for (const wchar_t* p = field; *p && at < 63; p++) name[at++] = *p;
    name[at] = 0;
}

// The loop field of the NETSCAPE2.0 (or the older ANIMEXTS1.0) application extension, among all
// the file's application extensions; false when there is none.
bool loop_field(IWICMetadataQueryReader* reader, uint32_t* loops) {
    for (int n = 0; n < MAX_APPLICATION_EXTENSIONS; n++) {
        wchar_t name[64];
        uint8_t application[16];
        uint32_t length = 0;
        appext_query(name, n, L"Application");
        if (!wic_query_bytes(reader, name, application, sizeof application, &length)) return false;
        if (length != 11 || (memcmp(application, "NETSCAPE2.0", 11) != 0 && memcmp(application, "ANIMEXTS1.0", 11) != 0))
            continue;
        uint8_t data[16];
        appext_query(name, n, L"Data");
        if (!wic_query_bytes(reader, name, data, sizeof data, &length)) continue;
        // The sub-block: its size (3), the id 1, the count in little-endian order.
        if (length >= 4 && data[0] >= 3 && data[1] == 1) {
            *loops = (uint32_t)data[2] | (uint32_t)data[3] << 8;
            return true;
        }
        if (length >= 3 && data[0] == 1) {  // the same without the size byte
            *loops = (uint32_t)data[1] | (uint32_t)data[2] << 8;
            return true;
        }
    }
    return false;
}

// Frame index's place and rules, from its metadata; the control block from the file's bytes
// (control) where the metadata has none. The size is that of the pixels the decoder gives.
HRESULT read_frame_info(WicSession* session, UINT index, const GifControl& control, GifFrameInfo* info) {
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = session->decoder->GetFrame(index, frame.out());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = frame->GetSize(&info->width, &info->height))) return hr;
    // A frame without metadata stands at the corner.
    ComRef<IWICMetadataQueryReader> reader;
    frame->GetMetadataQueryReader(reader.out());
    uint32_t value = 0;
    if (wic_query_number(reader.p, L"/imgdesc/Left", &value)) info->left = value;
    if (wic_query_number(reader.p, L"/imgdesc/Top", &value)) info->top = value;
    if (wic_query_number(reader.p, L"/grctlext/Delay", &value)) {
        info->delay_hundredths = value;
        if (wic_query_number(reader.p, L"/grctlext/Disposal", &value)) info->disposal = value;
        if (wic_query_number(reader.p, L"/grctlext/TransparencyFlag", &value)) info->transparent = value != 0;
        if (wic_query_number(reader.p, L"/grctlext/TransparentColorIndex", &value))
            info->transparent_index = (uint8_t)value;
    } else if (control.present) {
        info->delay_hundredths = control.delay;
        info->disposal = (control.packed >> 2) & 7;
        info->transparent = (control.packed & 1) != 0;
        info->transparent_index = control.transparent_index;
    }
    return S_OK;
}

int32_t release_frames(PluginFrame* frames, uint64_t count, int32_t result) {
    for (uint64_t i = 0; i < count; i++) {
        if (frames[i].pixels) api.mem_free(frames[i].pixels);
        frames[i].pixels = nullptr;
    }
    return result;
}

struct Canvas {
    uint32_t width, height;
    uint64_t bytes;
    uint8_t* pixels;  // the picture as it stands, R, G, B, A
    uint8_t* saved;   // what it was before the frame now shown, kept for the "previous" disposal
};

// Frame k's palette indices and colours, drawn onto the canvas. Scratch memory taken here is
// the caller's to reset.
int32_t draw_frame(WicSession* session, IWICPalette* palette, UINT k, const GifFrameInfo& info, Canvas* canvas) {
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = session->decoder->GetFrame(k, frame.out());
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetFrame", hr);
    WICPixelFormatGUID format;
    hr = frame->GetPixelFormat(&format);
    if (FAILED(hr)) return wic_failed("IWICBitmapFrameDecode::GetPixelFormat", hr);
    if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
        wic_print("wiccodec: a GIF frame whose pixels are not palette indices\n");
        return WIC_UNSUPPORTED;
    }
    if (info.disposal == DISPOSE_PREVIOUS) memcpy(canvas->saved, canvas->pixels, canvas->bytes);
    uint64_t index_bytes = (uint64_t)info.width * info.height;
    if (index_bytes == 0) return WIC_OK;
    uint8_t* indices = (uint8_t*)api.scratch_realloc(nullptr, index_bytes);
    if (!indices) return WIC_OUT_OF_MEMORY;
    hr = frame->CopyPixels(nullptr, info.width, (UINT)index_bytes, indices);
    if (FAILED(hr)) return wic_failed("IWICBitmapFrameDecode::CopyPixels (GIF frame)", hr);
    // The frame's own colour table, else the file's.
    hr = frame->CopyPalette(palette);
    if (FAILED(hr)) hr = session->decoder->CopyPalette(palette);
    if (FAILED(hr)) return wic_failed("CopyPalette", hr);
    WICColor colours[256];
    UINT colour_count = 0;
    hr = palette->GetColors(256, colours, &colour_count);
    if (FAILED(hr)) return wic_failed("IWICPalette::GetColors", hr);
    uint8_t rgba[256][4];
    for (UINT i = 0; i < colour_count && i < 256; i++) {
        rgba[i][0] = (uint8_t)(colours[i] >> 16);
        rgba[i][1] = (uint8_t)(colours[i] >> 8);
        rgba[i][2] = (uint8_t)colours[i];
        rgba[i][3] = 255;
    }
    gif_draw_frame(canvas->pixels, canvas->width, canvas->height, info, indices, info.width, rgba, colour_count);
    return WIC_OK;
}

}  // namespace

int32_t wic_gif_load(WicSession* session, PluginImage* out) {
    UINT count = 0;
    HRESULT hr = session->decoder->GetFrameCount(&count);
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetFrameCount", hr);
    if (count == 0) {
        wic_print("wiccodec: the GIF holds no frame\n");
        return WIC_DAMAGED;
    }
    ComRef<IWICMetadataQueryReader> file_reader;
    session->decoder->GetMetadataQueryReader(file_reader.out());
    uint32_t screen_width = 0, screen_height = 0, loops = 0;
    wic_query_number(file_reader.p, L"/logscrdesc/Width", &screen_width);
    wic_query_number(file_reader.p, L"/logscrdesc/Height", &screen_height);
    bool has_loop_field = loop_field(file_reader.p, &loops);
    uint64_t play_count = gif_play_count(has_loop_field, loops);

    // First pass: every frame's place and rules, so that the sizes are known before anything
    // large is taken.
    GifFrameInfo* infos = (GifFrameInfo*)api.scratch_realloc(nullptr, (uint64_t)count * sizeof(GifFrameInfo));
    GifControl* controls = infos ? (GifControl*)api.scratch_realloc(nullptr, (uint64_t)count * sizeof(GifControl)) : nullptr;
    if (!controls) return WIC_OUT_OF_MEMORY;
    wic_gif_controls(session->data, session->size, controls, count);
    uint64_t extent_width = 0, extent_height = 0;
    bool restores = false, cut = false;
    for (UINT k = 0; k < count; k++) {
        hr = read_frame_info(session, k, controls[k], &infos[k]);
        if (FAILED(hr)) {
            if (k == 0) return wic_failed("GIF frame 0", hr);
            wic_print("wiccodec: GIF frame %u: HRESULT 0x%08lX, the animation ends before it\n", k, (unsigned long)hr);
            count = k;
            cut = true;
            break;
        }
        // A frame of no pixels draws nothing; any other must fit the bound.
        if (infos[k].width && infos[k].height && !wic_size_fits(infos[k].width, infos[k].height))
            return WIC_PICTURE_TOO_LARGE;
        uint64_t right = (uint64_t)infos[k].left + infos[k].width, bottom = (uint64_t)infos[k].top + infos[k].height;
        if (right > extent_width) extent_width = right;
        if (bottom > extent_height) extent_height = bottom;
        restores = restores || infos[k].disposal == DISPOSE_PREVIOUS;
    }
    // A logical screen of no size is taken to be the frames' extent.
    Canvas canvas = {screen_width, screen_height, 0, nullptr, nullptr};
    if (canvas.width == 0 || canvas.height == 0) {
        canvas.width = (uint32_t)(extent_width < WIC_MAX_PIXELS ? extent_width : WIC_MAX_PIXELS + 1);
        canvas.height = (uint32_t)(extent_height < WIC_MAX_PIXELS ? extent_height : WIC_MAX_PIXELS + 1);
    }
    if (canvas.width == 0 || canvas.height == 0) return WIC_BAD_DIMENSIONS;
    if (!wic_size_fits(canvas.width, canvas.height)) {
        wic_print("wiccodec: a GIF canvas of %u x %u pixels is beyond the bound\n", canvas.width, canvas.height);
        return WIC_PICTURE_TOO_LARGE;
    }
    canvas.bytes = (uint64_t)canvas.width * canvas.height * 4;
    // The frames handed over and the canvas (and the copy a restore needs), before any is taken.
    if (!wic_reserve(bytes_times(canvas.bytes, (uint64_t)count + (restores ? 2 : 1)))) return WIC_OUT_OF_MEMORY;
    if (canvas.bytes > WIC_MAX_OUTPUT_BYTES / count) {
        wic_print("wiccodec: %u frames of %u x %u pixels are beyond the bound\n", count, canvas.width, canvas.height);
        return WIC_ANIMATION_TOO_LARGE;
    }

    PluginFrame* frames = (PluginFrame*)api.scratch_realloc(nullptr, (uint64_t)count * sizeof(PluginFrame));
    canvas.pixels = frames ? (uint8_t*)api.scratch_realloc(nullptr, canvas.bytes) : nullptr;
    if (canvas.pixels && restores) canvas.saved = (uint8_t*)api.scratch_realloc(nullptr, canvas.bytes);
    ComRef<IWICPalette> palette;
    if (!canvas.pixels || (restores && !canvas.saved)) return WIC_OUT_OF_MEMORY;
    if (FAILED(hr = session->factory->CreatePalette(palette.out()))) return wic_setup_failed("CreatePalette", hr);

    // Second pass: each frame drawn, shown, then disposed of as it asks.
    for (UINT k = 0; k < count; k++) {
        const GifFrameInfo& info = infos[k];
        uint64_t mark = api.scratch_mark();
        int32_t result = draw_frame(session, palette.p, k, info, &canvas);
        api.scratch_reset(mark);
        if (result != WIC_OK) {
            if (k == 0 || result == WIC_OUT_OF_MEMORY) return release_frames(frames, k, result);
            wic_print("wiccodec: the animation ends before GIF frame %u\n", k);
            count = k;
            cut = true;
            break;
        }
        uint8_t* pixels = (uint8_t*)api.mem_realloc(nullptr, canvas.bytes);
        if (!pixels) return release_frames(frames, k, WIC_OUT_OF_MEMORY);
        memcpy(pixels, canvas.pixels, canvas.bytes);
        frames[k] = PluginFrame{0, gif_delay(info.delay_hundredths), pixels};
        if (info.disposal == DISPOSE_BACKGROUND) gif_clear_frame(canvas.pixels, canvas.width, canvas.height, info);
        if (info.disposal == DISPOSE_PREVIOUS) memcpy(canvas.pixels, canvas.saved, canvas.bytes);
    }

    out->width = canvas.width;
    out->height = canvas.height;
    out->frame_count = count;
    out->frames = frames;
    out->play_count = play_count;
    // WIC refused a frame: the file is cut short or damaged there, and the animation stops short.
    if (cut) frames[count - 1].flags |= PLUGIN_FRAME_DAMAGED;
    return WIC_OK;
}
