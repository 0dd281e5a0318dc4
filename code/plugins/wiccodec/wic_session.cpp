// What every call of the plug-in opens: COM on the calling thread, the imaging factory, a stream
// over the host's bytes and the decoder WIC picks for them; the HRESULT of a failed call turned
// into the plug-in's result code and a log line; values read from metadata query readers.
// Keeps nothing between calls: each call opens and releases all of it on its own thread.
#include <stdarg.h>
#include <stdio.h>

#include "orient.h"
#include "wiccodec.h"

namespace {

// No decoder for the codec the file needs: a HEIF decoder installed without the video decoder it
// relies on reports this Media Foundation code.
constexpr HRESULT MF_CODEC_NOT_FOUND = (HRESULT)0xC00D5212;

}  // namespace

void wic_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

int32_t wic_failed(const char* step, HRESULT hr) {
    unsigned long value = (unsigned long)hr;
    switch (hr) {
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_COMPONENTINITIALIZEFAILURE:
    case MF_CODEC_NOT_FOUND:
        wic_print("wiccodec: %s: HRESULT 0x%08lX, no installed decoder reads this file\n", step, value);
        return PLUGIN_DECLINED;
    case E_OUTOFMEMORY:
        wic_print("wiccodec: %s: HRESULT 0x%08lX, out of memory\n", step, value);
        return WIC_OUT_OF_MEMORY;
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
    case WINCODEC_ERR_UNSUPPORTEDVERSION:
    case E_NOTIMPL:
        wic_print("wiccodec: %s: HRESULT 0x%08lX, not supported by the installed decoder\n", step, value);
        return WIC_UNSUPPORTED;
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE:
        wic_print("wiccodec: %s: HRESULT 0x%08lX, picture too large\n", step, value);
        return WIC_PICTURE_TOO_LARGE;
    default:
        wic_print("wiccodec: %s: HRESULT 0x%08lX, damaged or unreadable data\n", step, value);
        return WIC_DAMAGED;
    }
}

int32_t wic_setup_failed(const char* step, HRESULT hr) {
    wic_print("wiccodec: %s: HRESULT 0x%08lX\n", step, (unsigned long)hr);
    return hr == E_OUTOFMEMORY ? WIC_OUT_OF_MEMORY : WIC_SYSTEM_FAILURE;
}

ComApartment::ComApartment() : result(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComApartment::~ComApartment() {
    // S_OK and S_FALSE both took a reference on the thread's COM; RPC_E_CHANGED_MODE took none.
    if (SUCCEEDED(result)) CoUninitialize();
}

bool ComApartment::usable() const { return SUCCEEDED(result) || result == RPC_E_CHANGED_MODE; }

int32_t wic_open(WicSession* session, const uint8_t* data, uint64_t size) {
    session->data = data;
    session->size = size;
    if (!session->apartment.usable()) {
        wic_print("wiccodec: CoInitializeEx: HRESULT 0x%08lX, COM is not available\n",
                  (unsigned long)session->apartment.result);
        return PLUGIN_DECLINED;
    }
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  session->factory.out_void());
    if (FAILED(hr)) {
        wic_print("wiccodec: CoCreateInstance(WICImagingFactory): HRESULT 0x%08lX, WIC is not available\n",
                  (unsigned long)hr);
        return PLUGIN_DECLINED;
    }
    hr = session->factory->CreateStream(session->stream.out());
    if (FAILED(hr)) return wic_setup_failed("CreateStream", hr);
    // The stream only reads: the host's bytes are never written through it.
    hr = session->stream->InitializeFromMemory((BYTE*)data, (DWORD)size);
    if (FAILED(hr)) return wic_setup_failed("IWICStream::InitializeFromMemory", hr);
    hr = session->factory->CreateDecoderFromStream(session->stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   session->decoder.out());
    if (FAILED(hr)) return wic_failed("CreateDecoderFromStream", hr);
    hr = session->decoder->GetContainerFormat(&session->container);
    if (FAILED(hr)) return wic_failed("IWICBitmapDecoder::GetContainerFormat", hr);
    return WIC_OK;
}

bool wic_query_number(IWICMetadataQueryReader* reader, const wchar_t* name, uint32_t* value) {
    if (!reader) return false;
    PropVariantScope v;
    if (FAILED(reader->GetMetadataByName(name, &v.value))) return false;
    switch (v.value.vt) {
    case VT_UI1: *value = v.value.bVal; return true;
    case VT_UI2: *value = v.value.uiVal; return true;
    case VT_UI4: *value = v.value.ulVal; return true;
    case VT_BOOL: *value = v.value.boolVal ? 1 : 0; return true;
    case VT_I2: *value = v.value.iVal < 0 ? 0 : (uint32_t)v.value.iVal; return true;
    case VT_I4: *value = v.value.lVal < 0 ? 0 : (uint32_t)v.value.lVal; return true;
    default: return false;
    }
}

bool wic_query_bytes(IWICMetadataQueryReader* reader, const wchar_t* name, uint8_t* bytes, uint32_t capacity,
                     uint32_t* length) {
    if (!reader) return false;
    PropVariantScope v;
    if (FAILED(reader->GetMetadataByName(name, &v.value))) return false;
    const uint8_t* from = nullptr;
    uint32_t count = 0;
    if (v.value.vt == (VT_VECTOR | VT_UI1)) {
        from = v.value.caub.pElems;
        count = v.value.caub.cElems;
    } else if (v.value.vt == VT_BLOB) {
        from = v.value.blob.pBlobData;
        count = v.value.blob.cbSize;
    } else {
        return false;
    }
    *length = count < capacity ? count : capacity;
    for (uint32_t i = 0; i < *length; i++) bytes[i] = from[i];
    return true;
}

bool wic_reserve(uint64_t bytes) {
    if (picture_reserve(api, bytes)) return true;
    wic_print("wiccodec: the picture needs %llu MiB, more than the memory budget holds\n",
              (unsigned long long)(bytes / (1u << 20) + (bytes % (1u << 20) != 0)));
    return false;
}

int32_t wic_single_picture(uint8_t* pixels, int64_t width, int64_t height, int orientation, PluginImage* out) {
    PluginFrame* frame = nullptr;
    if (orient_pixels(&api, &pixels, &width, &height, orientation))
        frame = (PluginFrame*)api.scratch_realloc(nullptr, sizeof(PluginFrame));
    if (!frame) {
        api.mem_free(pixels);
        return WIC_OUT_OF_MEMORY;
    }
    frame->reserved = 0;
    frame->delay = 0;
    frame->pixels = pixels;
    out->width = width;
    out->height = height;
    out->frame_count = 1;
    out->frames = frame;
    return WIC_OK;
}
