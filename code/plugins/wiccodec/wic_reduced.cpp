// The reduced decode of a JPEG: the frame's IWICBitmapSourceTransform decodes at a scaled size
// (the DCT scaling of 1/2, 1/4 and 1/8), which then takes the same colour and orientation steps
// as a full decode. Any other format, and a WIC whose JPEG decoder has no scaled decode, is
// declined: the host decodes the whole picture instead.
#include <atomic>

#include "exif.h"
#include "orient.h"
#include "wiccodec.h"

namespace {

// IWICBitmapSourceTransform in the C form the system defines it in (the compiler's headers lack
// it): a pointer to its table of methods.
struct SourceTransform;
// Calls go through these slots by position, so their order and signatures must match the system's
// interface: the three IUnknown methods first, then the four of its own. Moving or dropping one
// would make every later call land on the wrong function.
struct SourceTransformMethods {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(SourceTransform*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(SourceTransform*);
    ULONG(STDMETHODCALLTYPE* Release)(SourceTransform*);
    HRESULT(STDMETHODCALLTYPE* CopyPixels)(SourceTransform*, const WICRect* rect, UINT width, UINT height,
                                           WICPixelFormatGUID* format, WICBitmapTransformOptions transform,
                                           UINT stride, UINT buffer_size, BYTE* buffer);
    HRESULT(STDMETHODCALLTYPE* GetClosestSize)(SourceTransform*, UINT* width, UINT* height);
    HRESULT(STDMETHODCALLTYPE* GetClosestPixelFormat)(SourceTransform*, WICPixelFormatGUID* format);
    HRESULT(STDMETHODCALLTYPE* DoesSupportTransform)(SourceTransform*, WICBitmapTransformOptions transform, BOOL* can);
};
struct SourceTransform {
    const SourceTransformMethods* methods;
};
constexpr IID IID_SOURCE_TRANSFORM = {0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};

// Owns one reference and gives it back on every return path. It must not be copied, as both copies
// would release the same reference.
struct SourceTransformRef {
    SourceTransform* p = nullptr;
    ~SourceTransformRef() {
        if (p) p->methods->Release(p);
    }
};

constexpr UINT SCALE_DIVISORS[] = {2, 4, 8};

// Shared by all calls in the process, which may run on different threads; exchange hands the old
// value to one caller only, so the message is printed once.
std::atomic<bool> told_no_transform{false};

// Bits per pixel of a WIC pixel format; 0 when WIC does not know it.
UINT bits_per_pixel(IWICImagingFactory* factory, REFWICPixelFormatGUID format) {
    ComRef<IWICComponentInfo> component;
    ComRef<IWICPixelFormatInfo> info;
    UINT bits = 0;
    // A pixel format's GUID is also its component id, so WIC can look it up directly. When either
    // step fails, bits keeps its 0.
    if (SUCCEEDED(factory->CreateComponentInfo(format, component.out())) &&
        SUCCEEDED(component->QueryInterface(IID_IWICPixelFormatInfo, info.out_void())))
        info->GetBitsPerPixel(&bits);
    return bits;
}

}  // namespace

// The full size, in upright terms, is written only on success.
int32_t wic_reduced_load(WicSession* session, int64_t box_width, int64_t box_height, int64_t* full_width,
                         int64_t* full_height, PluginImage* out) {
    if (!IsEqualGUID(session->container, GUID_ContainerFormatJpeg)) return PLUGIN_DECLINED;
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = session->decoder->GetFrame(0, frame.out());
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetFrame", hr);
    WicSize full = {};
    hr = frame->GetSize(&full.width, &full.height);
    if (FAILED(hr)) return wic_failed("IWICBitmapFrameDecode::GetSize", hr);
    if (full.width == 0 || full.height == 0) return WIC_BAD_DIMENSIONS;
    // The size chosen below is never larger than full in either direction, so this check also
    // covers the stride and block size that wic_copy_rgba puts in a UINT.
    if (!wic_size_fits(full.width, full.height)) return WIC_PICTURE_TOO_LARGE;

    SourceTransformRef transform;
    hr = frame->QueryInterface(IID_SOURCE_TRANSFORM, (void**)&transform.p);
    if (FAILED(hr)) {
        // Keeps the destructor from releasing a pointer that the failed query did not hand over.
        transform.p = nullptr;
        if (!told_no_transform.exchange(true))
            wic_print("wiccodec: IWICBitmapSourceTransform: HRESULT 0x%08lX, this JPEG decoder has no scaled decode\n",
                      (unsigned long)hr);
        return PLUGIN_DECLINED;
    }

    // The host asks in upright terms; the decoder scales the picture as stored.
    int orientation = wic_orientation_of_frame(session, frame.p);
    bool swaps = orientation_swaps_sides(orientation);
    WicSize offered[sizeof SCALE_DIVISORS / sizeof SCALE_DIVISORS[0]];
    int offered_count = 0;
    for (UINT divisor : SCALE_DIVISORS) {
        // Rounded up, so a width of 1001 at 1/8 asks for (1001 + 7) / 8 = 126. GetClosestSize then
        // overwrites s with the size the decoder can really give.
        WicSize s = {(full.width + divisor - 1) / divisor, (full.height + divisor - 1) / divisor};
        if (SUCCEEDED(transform.p->methods->GetClosestSize(transform.p, &s.width, &s.height)))
            offered[offered_count++] = s;
    }
    // For 4000 x 3000 and a box of 900 x 900, offers of 2000 x 1500, 1000 x 750 and 500 x 375 give
    // 1000 x 750, the smallest that still reaches 900 in one direction. With no fitting offer the
    // full size comes back and is decoded here all the same.
    WicSize size = wic_choose_reduction(full, swaps ? box_height : box_width, swaps ? box_width : box_height, offered,
                                        offered_count);

    // In and out: the wish goes in, the nearest format the decoder can write comes back.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppRGBA;
    hr = transform.p->methods->GetClosestPixelFormat(transform.p, &format);
    if (FAILED(hr)) return wic_failed("IWICBitmapSourceTransform::GetClosestPixelFormat", hr);
    UINT bits = bits_per_pixel(session->factory.p, format);
    if (bits == 0 || bits > 128) return wic_failed("IWICPixelFormatInfo::GetBitsPerPixel", WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. The 64-bit
    // product lets the next line catch what a UINT could not hold.
    uint64_t stride = ((uint64_t)size.width * bits + 7) / 8, bytes = stride * size.height;
    if (bytes > UINT32_MAX) return WIC_PICTURE_TOO_LARGE;
    uint8_t* scaled = (uint8_t*)api.scratch_realloc(nullptr, bytes);
    if (!scaled) return WIC_OUT_OF_MEMORY;
    // No turning here: the pixels stay as stored until wic_single_picture applies the orientation.
    hr = transform.p->methods->CopyPixels(transform.p, nullptr, size.width, size.height, &format,
                                          WICBitmapTransformRotate0, (UINT)stride, (UINT)bytes, scaled);
    if (FAILED(hr)) return wic_failed("IWICBitmapSourceTransform::CopyPixels", hr);
    ComRef<IWICBitmap> bitmap;
    hr = session->factory->CreateBitmapFromMemory(size.width, size.height, format, (UINT)stride, (UINT)bytes, scaled,
                                                  bitmap.out());
    if (FAILED(hr)) return wic_setup_failed("CreateBitmapFromMemory", hr);

    ComRef<IWICColorContext> profile;
    // Read from the frame, since a bitmap built from bare memory carries no profile. The returned
    // reference, which may be null, passes to this ComRef.
    profile.p = wic_frame_profile(session, frame.p);
    uint8_t* pixels = nullptr;
    int32_t result = wic_copy_rgba(session, bitmap.p, profile.p, size.width, size.height, &pixels);
    if (result != WIC_OK) return result;
    // Takes over pixels and frees them itself when it fails, so the return below must not.
    result = wic_single_picture(pixels, size.width, size.height, orientation, out);
    if (result != WIC_OK) return result;
    *full_width = swaps ? full.height : full.width;
    *full_height = swaps ? full.width : full.height;
    return WIC_OK;
}
