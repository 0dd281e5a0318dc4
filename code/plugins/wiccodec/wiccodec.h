// Declarations shared by the files of the Windows Imaging Component plug-in: the copied host
// table, the result codes, the per-call COM session, the scoped interface and PROPVARIANT
// holders, and the decode paths. Windows only; nothing here reaches the viewer except through
// the exports of wiccodec.cpp.
#pragma once
#include <windows.h>
#include <wincodec.h>

#include "picture_limits.h"
#include "plugin_api.h"

// The copy of the host table that init_1 makes. Exported (the build's symbol list names it).
PLUGIN_EXPORT PluginApi api;

// The format list, filled by init_1 from WIC's installed decoders (wic_formats.cpp). Exported.
constexpr int WIC_MAX_FORMATS = 160;  // a camera-raw codec alone lists about forty extensions
PLUGIN_EXPORT PluginFormat supported_formats[WIC_MAX_FORMATS];

// Results of load_image and load_image_reduced besides 0 and PLUGIN_DECLINED. The host names
// the reason from these (its table of plug-in codes); the log line printed with each failure
// carries the HRESULT behind it.
enum : int32_t {
    WIC_OK = 0,
    WIC_FILE_TOO_LARGE = 1,         // 4 GiB or more: a memory stream holds a 32-bit size
    WIC_DAMAGED = 10,               // the decoder refused the data: cut short, corrupt, inconsistent
    WIC_BAD_DIMENSIONS = 11,        // a width or height of 0
    WIC_OUT_OF_MEMORY = 12,         // a host allocation returned null, or WIC ran out of memory
    WIC_PICTURE_TOO_LARGE = 13,     // more than WIC_MAX_PIXELS in one picture, canvas or frame
    WIC_ANIMATION_TOO_LARGE = 14,   // all frames together above WIC_MAX_OUTPUT_BYTES
    WIC_UNSUPPORTED = 20,           // a variant the decoder or the converter cannot turn into pixels
    WIC_SYSTEM_FAILURE = 30,        // COM or WIC failed for a reason that is not the file's
};

// The largest picture decoded, in pixels: 16384 x 16384, 1 GiB of R, G, B, A, the bound of the
// standard codec. Checked before anything of that size is allocated, here or inside WIC.
constexpr uint64_t WIC_MAX_PIXELS = 1ull << 28;
// All frames of one animation together may take at most this many bytes of output pixels: the
// bound every plug-in of this tree holds to, the viewer's memory budget (picture_limits.h).
constexpr uint64_t WIC_MAX_OUTPUT_BYTES = ANIMATION_MAX_OUTPUT_BYTES;

// Asks the host's memory budget for all that a decode is about to take (picture_reserve); false,
// with a line saying so, when it cannot hold that: the decode then fails as WIC_OUT_OF_MEMORY
// before it takes any of it.
bool wic_reserve(uint64_t bytes);

// Whether width x height (both from a file) is a picture this plug-in decodes.
constexpr bool wic_size_fits(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= WIC_MAX_PIXELS && height <= WIC_MAX_PIXELS &&
           width * height <= WIC_MAX_PIXELS;
}

// One line of the plug-in's own on standard output, flushed at once (the host's log is
// unbuffered, so the order of the lines holds).
void wic_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The result code for a failed WIC call made while reading the file, with its log line naming
// the step and the HRESULT: a file no installed decoder recognises is PLUGIN_DECLINED, running
// out of memory WIC_OUT_OF_MEMORY, a format variant or conversion WIC lacks WIC_UNSUPPORTED, a
// size WIC refuses WIC_PICTURE_TOO_LARGE, anything else WIC_DAMAGED.
int32_t wic_failed(const char* step, HRESULT hr);

// The same for a call that sets up the plug-in's own objects, not one that reads the file:
// WIC_OUT_OF_MEMORY or WIC_SYSTEM_FAILURE.
int32_t wic_setup_failed(const char* step, HRESULT hr);

// Holds one interface pointer and releases it when the scope ends.
template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }
    void reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T* operator->() const { return p; }
    // For a call that returns a new reference; whatever was held is released first.
    T** out() {
        reset();
        return &p;
    }
    void** out_void() { return (void**)out(); }
};

// Holds one PROPVARIANT and clears it when the scope ends.
struct PropVariantScope {
    PROPVARIANT value;
    PropVariantScope() { PropVariantInit(&value); }
    PropVariantScope(const PropVariantScope&) = delete;
    PropVariantScope& operator=(const PropVariantScope&) = delete;
    ~PropVariantScope() { PropVariantClear(&value); }
};

// COM on the calling thread for one call: initialised (multithreaded) when the scope opens and
// released when it closes. A thread the host made single-threaded keeps its apartment, which
// serves as well; nothing is released then, since nothing was taken.
struct ComApartment {
    HRESULT result;
    ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment();
    bool usable() const;
};

// Everything one call opens, released in the reverse order (the decoder first, COM last).
struct WicSession {
    ComApartment apartment;
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    GUID container = {};
    const uint8_t* data = nullptr;  // the file, the host's, valid during the call
    uint64_t size = 0;
};

// COM, the factory and a decoder for the file, which the stream reads in place. WIC_OK, or the
// code of the step that failed: PLUGIN_DECLINED when COM or WIC is missing or no decoder takes
// the file.
int32_t wic_open(WicSession* session, const uint8_t* data, uint64_t size);

// A number or a byte string from a metadata query reader; false when the name is not there or
// holds another kind of value.
bool wic_query_number(IWICMetadataQueryReader* reader, const wchar_t* name, uint32_t* value);
bool wic_query_bytes(IWICMetadataQueryReader* reader, const wchar_t* name, uint8_t* bytes, uint32_t capacity,
                     uint32_t* length);

// Whether the declared size of every picture the file holds (as its header says, before any
// decoder has looked at it) is within the bounds: WIC_OK, WIC_PICTURE_TOO_LARGE or
// WIC_ANIMATION_TOO_LARGE. Headers it does not know, or cannot read to the end, pass: the decoder
// judges those. Some decoders take memory for the whole picture as soon as they open a file, so
// this runs first.
int32_t wic_declared_size_check(const uint8_t* data, uint64_t size);

// The graphic control extension a GIF's bytes hold before one image (the last one before it).
struct GifControl {
    bool present;
    uint8_t packed;  // disposal in bits 2 to 4, the transparency flag in bit 0
    uint16_t delay;  // hundredths of a second
    uint8_t transparent_index;
};
// Fills controls[k] for the first count images of a GIF (left as they are when not a GIF). Some
// decoders' metadata loses the control block of a frame that an application extension follows.
void wic_gif_controls(const uint8_t* data, uint64_t size, GifControl* controls, uint32_t count);

// Whether the bytes are an animated PNG (an acTL chunk before the first IDAT).
bool wic_is_animated_png(const uint8_t* data, uint64_t size);

// The embedded colour profile of a frame to convert from, or null: its first ICC profile, or an
// EXIF colour space other than sRGB. Never fails the decode: a profile that cannot be read is
// logged and left out.
IWICColorContext* wic_frame_profile(WicSession* session, IWICBitmapFrameDecode* frame);

// The source's width x height pixels as R, G, B, A with straight alpha in a new block from
// api.mem_realloc, written there by the format converter without another copy of the picture;
// through the colour transform to sRGB first when profile is given (a transform that cannot be
// set up is logged and skipped). WIC_OK with *pixels set, or a failure with nothing allocated.
int32_t wic_copy_rgba(WicSession* session, IWICBitmapSource* source, IWICColorContext* profile, uint32_t width,
                      uint32_t height, uint8_t** pixels);

// The EXIF orientation (1 to 8) of a frame: from the EXIF structure of a JPEG or TIFF file's own
// bytes, from the frame's metadata query reader for other formats; 1 when there is none.
int wic_orientation_of_frame(WicSession* session, IWICBitmapFrameDecode* frame);

// Fills info with the extensions of every decoder WIC has installed (once: later calls give the
// same list). The list lives in static storage for the life of the process.
void wic_register_formats(PluginInfo* info);

// The still path: one frame (the largest picture of an icon, the first page or image of anything
// else) upright and in sRGB, into out.
int32_t wic_still_load(WicSession* session, PluginImage* out);

// The GIF path: every frame composed on the logical screen, with its delay and the loop count.
int32_t wic_gif_load(WicSession* session, PluginImage* out);

// One GIF frame's place and rules, as its metadata gives them.
struct GifFrameInfo {
    uint32_t left, top;
    uint32_t width, height;      // of the pixels the frame holds
    uint32_t disposal;           // after it is shown: 2 back to transparent, 3 back to before it; else kept
    uint32_t delay_hundredths;
    bool transparent;
    uint8_t transparent_index;
};
// Draws a frame's palette indices (rows of stride bytes) onto the canvas_width x canvas_height
// R, G, B, A canvas, cut at its edges: the transparent index leaves the canvas pixel as it is, and
// so does an index beyond the palette; every other index puts its palette colour, opaque.
void gif_draw_frame(uint8_t* canvas, uint32_t canvas_width, uint32_t canvas_height, const GifFrameInfo& info,
                    const uint8_t* indices, uint32_t stride, const uint8_t (*palette)[4], uint32_t palette_count);
// Makes the frame's rectangle of the canvas transparent black (cut at its edges).
void gif_clear_frame(uint8_t* canvas, uint32_t canvas_width, uint32_t canvas_height, const GifFrameInfo& info);
// A frame's delay in microseconds: as browsers do, 0 and 1 hundredth are shown as 100 ms.
constexpr uint64_t gif_delay(uint32_t hundredths) { return hundredths <= 1 ? 100000 : hundredths * 10000ull; }
// How often the animation plays (PluginImage.play_count) from the NETSCAPE2.0 loop field: 0
// plays forever, n shows it n + 1 times as browsers do, no field plays it once.
constexpr uint64_t gif_play_count(bool has_loop_field, uint32_t loops) {
    return !has_loop_field ? 1 : loops == 0 ? 0 : (uint64_t)loops + 1;
}

// The reduced JPEG decode through the frame's IWICBitmapSourceTransform (load_image_reduced).
int32_t wic_reduced_load(WicSession* session, int64_t box_width, int64_t box_height, int64_t* full_width,
                         int64_t* full_height, PluginImage* out);

// Hands a single picture of width x height over in out: turned upright by the EXIF
// orientation, with its one frame record in the scratch arena. The pixels are the caller's until
// the call and out's after it; on a failure (WIC_OUT_OF_MEMORY) they are released.
int32_t wic_single_picture(uint8_t* pixels, int64_t width, int64_t height, int orientation, PluginImage* out);

// A width and a height.
struct WicSize {
    uint32_t width, height;
};
// The reduction to decode for a picture to be fitted into box_width x box_height: of the sizes
// the decoder offers (in any order), the smallest that is smaller than full and reaches the box's
// width or its height; full when none is.
WicSize wic_choose_reduction(WicSize full, int64_t box_width, int64_t box_height, const WicSize* offered, int count);
