// Registration: the file extensions of every decoder WIC has installed, asked of WIC at start-up,
// so a codec the user adds is used from the next start. The list is written once into static
// storage and never changes afterwards; the host reads it for the life of the process. Runs on
// the main thread inside init_1, before any decode.
#include <string.h>

#include "wiccodec.h"

namespace {

constexpr int EXT_POOL_BYTES = 2048;   // their text, each with a NUL
constexpr int MAX_EXT_BYTES = 15;
constexpr UINT MAX_LIST_UNITS = 2048;  // one decoder's extension list, in UTF-16 units

// PNG stays with the standard codec. On the same files (bench/win32, under Wine 8) WIC took 0.82x
// and 0.90x the standard codec's time for opaque photographs, but 2.65x for a picture with alpha,
// 1.20x for a palette picture and 1.68x for 16-bit grey. An animated PNG is never WIC's either
// way: WIC shows only its first frame.
constexpr bool REGISTER_PNG = false;
constexpr const char* NEVER_REGISTERED[] = {"apng", REGISTER_PNG ? "" : "png"};

char ext_pool[EXT_POOL_BYTES];
int pool_used = 0;
int64_t format_count = 0;
bool registered = false;

bool is_excluded(const char* ext, int len) {
    for (const char* name : NEVER_REGISTERED)
        if ((int)strlen(name) == len && memcmp(name, ext, (size_t)len) == 0) return true;
    return false;
}

bool already_listed(PluginFormat* formats, const char* ext, int len) {
    for (int64_t i = 0; i < format_count; i++)
        if (formats[i].ext_len == len && memcmp(formats[i].ext, ext, (size_t)len) == 0) return true;
    return false;
}

// One extension of a decoder's list, without its dot; the interface takes lower-case letters and
// digits only, so anything else is left out.
void add_extension(PluginFormat* formats, const wchar_t* text, int units) {
    while (units > 0 && *text == L'.') {
        text++;
        units--;
    }
    if (units <= 0 || units > MAX_EXT_BYTES) return;
    char ext[MAX_EXT_BYTES];
    for (int i = 0; i < units; i++) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z') c = (wchar_t)(c | 0x20);
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) return;
        ext[i] = (char)c;
    }
    if (is_excluded(ext, units) || already_listed(formats, ext, units)) return;
    if (format_count == WIC_MAX_FORMATS || pool_used + units + 1 > EXT_POOL_BYTES) {
        wic_print("wiccodec: more extensions than the list holds, .%.*s left out\n", units, ext);
        return;
    }
    char* stored = ext_pool + pool_used;
    memcpy(stored, ext, (size_t)units);
    stored[units] = 0;
    pool_used += units + 1;
    formats[format_count++] = PluginFormat{0, units, stored};
}

// A decoder's list, such as ".jpeg,.jpe,.jpg" (Windows) or ".jpg;.jpeg;.jfif" (Wine).
void add_extension_list(PluginFormat* formats, const wchar_t* list) {
    const wchar_t* start = list;
    for (const wchar_t* at = list;; at++) {
        if (*at == 0 || *at == L',' || *at == L';' || *at == L' ') {
            add_extension(formats, start, (int)(at - start));
            start = at + 1;
        }
        if (*at == 0) break;
    }
}

void add_decoder(PluginFormat* formats, IUnknown* component) {
    ComRef<IWICBitmapCodecInfo> info;
    if (FAILED(component->QueryInterface(IID_IWICBitmapCodecInfo, info.out_void()))) return;
    UINT needed = 0;
    HRESULT hr = info->GetFileExtensions(0, nullptr, &needed);
    if (FAILED(hr) || needed == 0 || needed > MAX_LIST_UNITS) {
        wic_print("wiccodec: IWICBitmapCodecInfo::GetFileExtensions: HRESULT 0x%08lX, %u units, decoder left out\n",
                  (unsigned long)hr, needed);
        return;
    }
    wchar_t list[MAX_LIST_UNITS + 1] = {};
    if (FAILED(hr = info->GetFileExtensions(needed, list, &needed))) {
        wic_print("wiccodec: IWICBitmapCodecInfo::GetFileExtensions: HRESULT 0x%08lX, decoder left out\n",
                  (unsigned long)hr);
        return;
    }
    list[MAX_LIST_UNITS] = 0;
    add_extension_list(formats, list);
}

void enumerate_decoders(PluginFormat* formats) {
    ComApartment apartment;
    if (!apartment.usable()) {
        wic_print("wiccodec: CoInitializeEx: HRESULT 0x%08lX, no formats registered\n", (unsigned long)apartment.result);
        return;
    }
    ComRef<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  factory.out_void());
    if (FAILED(hr)) {
        wic_print("wiccodec: CoCreateInstance(WICImagingFactory): HRESULT 0x%08lX, no formats registered\n",
                  (unsigned long)hr);
        return;
    }
    ComRef<IEnumUnknown> components;
    hr = factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, components.out());
    if (FAILED(hr)) {
        wic_print("wiccodec: CreateComponentEnumerator: HRESULT 0x%08lX, no formats registered\n", (unsigned long)hr);
        return;
    }
    for (;;) {
        ComRef<IUnknown> component;
        ULONG fetched = 0;
        if (components->Next(1, component.out(), &fetched) != S_OK || fetched != 1) break;
        add_decoder(formats, component.p);
    }
}

}  // namespace

PluginFormat supported_formats[WIC_MAX_FORMATS] = {};

void wic_register_formats(PluginInfo* info) {
    if (!registered) {
        registered = true;
        enumerate_decoders(supported_formats);
        wic_print("wiccodec: %lld extensions from the installed decoders:", (long long)format_count);
        for (int64_t i = 0; i < format_count; i++) wic_print(" %s", supported_formats[i].ext);
        wic_print("\n");
    }
    info->format_count = format_count;
    info->formats = supported_formats;
}
