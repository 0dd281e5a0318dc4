// From a WIC bitmap source to the host's pixels: the frame's embedded colour profile, the colour
// transform to sRGB, and the format converter that writes 32-bit R, G, B, A with straight alpha
// straight into the block the host keeps. The only place pixel blocks of still pictures are
// taken; on failure none is left.
#include "wiccodec.h"

namespace {

constexpr UINT MAX_CONTEXTS = 8;
constexpr UINT EXIF_SRGB = 1;

// A converter from source to the given format.
HRESULT convert(IWICImagingFactory* factory, IWICBitmapSource* source, REFWICPixelFormatGUID format,
                ComRef<IWICFormatConverter>* converter) {
    HRESULT hr = factory->CreateFormatConverter(converter->out());
    if (SUCCEEDED(hr))
        hr = (*converter)->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    return hr;
}

// source converted from profile to sRGB, as 32-bit B, G, R, A (the format every implementation
// of the transform takes), into transform; false, logged, when any step fails.
bool to_srgb(IWICImagingFactory* factory, IWICBitmapSource* source, IWICColorContext* profile,
             ComRef<IWICFormatConverter>* bgra, ComRef<IWICColorContext>* srgb, ComRef<IWICColorTransform>* transform) {
    const char* step = "CreateFormatConverter (B, G, R, A)";
    HRESULT hr = convert(factory, source, GUID_WICPixelFormat32bppBGRA, bgra);
    if (SUCCEEDED(hr)) {
        step = "CreateColorContext (sRGB)";
        hr = factory->CreateColorContext(srgb->out());
    }
    if (SUCCEEDED(hr)) hr = (*srgb)->InitializeFromExifColorSpace(EXIF_SRGB);
    if (SUCCEEDED(hr)) {
        step = "IWICColorTransform::Initialize";
        hr = factory->CreateColorTransformer(transform->out());
    }
    if (SUCCEEDED(hr)) hr = (*transform)->Initialize(bgra->p, profile, srgb->p, GUID_WICPixelFormat32bppBGRA);
    if (SUCCEEDED(hr)) return true;
    wic_print("wiccodec: %s: HRESULT 0x%08lX, colours left as stored\n", step, (unsigned long)hr);
    return false;
}

}  // namespace

IWICColorContext* wic_frame_profile(WicSession* session, IWICBitmapFrameDecode* frame) {
    UINT count = 0;
    if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return nullptr;
    if (count > MAX_CONTEXTS) count = MAX_CONTEXTS;
    IWICColorContext* contexts[MAX_CONTEXTS] = {};
    UINT made = 0;
    HRESULT hr = S_OK;
    for (; made < count && SUCCEEDED(hr); made++) hr = session->factory->CreateColorContext(&contexts[made]);
    if (FAILED(hr)) made--;  // the one that failed holds nothing
    UINT filled = 0;
    if (SUCCEEDED(hr)) hr = frame->GetColorContexts(made, contexts, &filled);
    IWICColorContext* chosen = nullptr;
    for (UINT i = 0; SUCCEEDED(hr) && i < filled && i < made && !chosen; i++) {
        WICColorContextType type;
        UINT space = 0;
        if (FAILED(contexts[i]->GetType(&type))) continue;
        if (type == WICColorContextProfile ||
            (type == WICColorContextExifColorSpace && SUCCEEDED(contexts[i]->GetExifColorSpace(&space)) &&
             space != EXIF_SRGB && space != 0xFFFF))
            chosen = contexts[i];
    }
    if (FAILED(hr)) wic_print("wiccodec: IWICBitmapFrameDecode::GetColorContexts: HRESULT 0x%08lX, colours left as stored\n",
                              (unsigned long)hr);
    for (UINT i = 0; i < made; i++)
        if (contexts[i] != chosen) contexts[i]->Release();
    return chosen;
}

int32_t wic_copy_rgba(WicSession* session, IWICBitmapSource* source, IWICColorContext* profile, uint32_t width,
                      uint32_t height, uint8_t** pixels) {
    IWICImagingFactory* factory = session->factory.p;
    ComRef<IWICFormatConverter> bgra, rgba;
    ComRef<IWICColorContext> srgb;
    ComRef<IWICColorTransform> transform;
    if (profile && to_srgb(factory, source, profile, &bgra, &srgb, &transform)) {
        source = transform.p;
        wic_print("wiccodec: the embedded colour profile goes through the colour transform to sRGB\n");
    }
    HRESULT hr = convert(factory, source, GUID_WICPixelFormat32bppRGBA, &rgba);
    if (FAILED(hr)) return wic_failed("IWICFormatConverter::Initialize (R, G, B, A)", hr);

    // wic_size_fits holds for every size that gets here: the stride and the size fit in a UINT.
    uint64_t bytes = (uint64_t)width * height * 4;
    uint8_t* block = (uint8_t*)api.mem_realloc(nullptr, bytes);
    if (!block) return WIC_OUT_OF_MEMORY;
    hr = rgba->CopyPixels(nullptr, width * 4, (UINT)bytes, block);
    if (FAILED(hr)) {
        api.mem_free(block);
        return wic_failed("IWICBitmapSource::CopyPixels", hr);
    }
    *pixels = block;
    return WIC_OK;
}
