// The still path: one frame of the file (the largest picture of an icon, the first page of a TIFF,
// the first image of anything else) checked against the pixel bound, converted to R, G, B, A in
// sRGB and turned upright. A non-zero result leaves no pixel block behind.
#include "orient.h"
#include "wiccodec.h"

namespace {

// The frame to show: for an icon the one with the most pixels (the first of equal ones; entries
// that cannot be read are passed over), else the first.
int32_t choose_frame(WicSession* session, UINT count, UINT* index) {
    *index = 0;
    if (!IsEqualGUID(session->container, GUID_ContainerFormatIco) || count < 2) return WIC_OK;
    uint64_t best = 0;
    HRESULT first_failure = S_OK;
    for (UINT i = 0; i < count; i++) {
        ComRef<IWICBitmapFrameDecode> frame;
        UINT width = 0, height = 0;
        HRESULT hr = session->decoder->GetFrame(i, frame.out());
        if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
        if (FAILED(hr)) {
            if (SUCCEEDED(first_failure)) first_failure = hr;
            continue;
        }
        if ((uint64_t)width * height > best) {
            best = (uint64_t)width * height;
            *index = i;
        }
    }
    if (best == 0 && FAILED(first_failure)) return wic_failed("IWICBitmapDecoder::GetFrame (icon)", first_failure);
    return WIC_OK;
}

}  // namespace

int32_t wic_still_load(WicSession* session, PluginImage* out) {
    UINT count = 0;
    HRESULT hr = session->decoder->GetFrameCount(&count);
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetFrameCount", hr);
    if (count == 0) {
        wic_print("wiccodec: the file holds no picture\n");
        return WIC_DAMAGED;
    }
    UINT index = 0;
    int32_t result = choose_frame(session, count, &index);
    if (result != WIC_OK) return result;

    ComRef<IWICBitmapFrameDecode> frame;
    hr = session->decoder->GetFrame(index, frame.out());
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetFrame", hr);
    UINT width = 0, height = 0;
    hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) return wic_failed("IWICBitmapFrameDecode::GetSize", hr);
    if (width == 0 || height == 0) return WIC_BAD_DIMENSIONS;
    if (!wic_size_fits(width, height)) {
        wic_print("wiccodec: a picture of %u x %u pixels is beyond the bound\n", width, height);
        return WIC_PICTURE_TOO_LARGE;
    }

    // The picture, and the block an upright turn takes beside it.
    int orientation = wic_orientation_of_frame(session, frame.p);
    uint64_t bytes = (uint64_t)width * height * 4;
    if (!wic_reserve(orient_takes_block(orientation) ? 2 * bytes : bytes)) return WIC_OUT_OF_MEMORY;
    ComRef<IWICColorContext> profile;
    profile.p = wic_frame_profile(session, frame.p);
    uint8_t* pixels = nullptr;
    result = wic_copy_rgba(session, frame.p, profile.p, width, height, &pixels);
    if (result != WIC_OK) return result;

    return wic_single_picture(pixels, width, height, orientation, out);
}
