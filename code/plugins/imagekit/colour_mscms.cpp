// colour.h over the system's colour management (Windows). mscms.dll is loaded at run time with
// LoadLibrary and GetProcAddress, so a plug-in that uses this imports nothing beyond KERNEL32;
// without the DLL, or without its standard sRGB profile, every profile reads as unusable.
// The transform runs row by row; alpha (which the system's formats do not carry) is kept aside.
#include <windows.h>
#include <icm.h>

#include "colour.h"

namespace {

struct Mscms {
    decltype(&OpenColorProfileW) open_profile;
    decltype(&CloseColorProfile) close_profile;
    decltype(&GetColorProfileHeader) profile_header;
    decltype(&CreateMultiProfileTransform) create_transform;
    decltype(&DeleteColorTransform) delete_transform;
    decltype(&TranslateBitmapBits) translate;
    decltype(&GetStandardColorSpaceProfileW) standard_profile;
    bool ready;
};

template <typename F>
void bind(HMODULE library, const char* name, F* slot) {
    *slot = (F)(void*)GetProcAddress(library, name);
}

// Loaded once; the DLL stays loaded for the life of the process, as the plug-in does.
const Mscms& mscms() {
    static Mscms table = [] {
        Mscms t = {};
        HMODULE library = LoadLibraryW(L"mscms.dll");
        if (!library) return t;
        bind(library, "OpenColorProfileW", &t.open_profile);
        bind(library, "CloseColorProfile", &t.close_profile);
        bind(library, "GetColorProfileHeader", &t.profile_header);
        bind(library, "CreateMultiProfileTransform", &t.create_transform);
        bind(library, "DeleteColorTransform", &t.delete_transform);
        bind(library, "TranslateBitmapBits", &t.translate);
        bind(library, "GetStandardColorSpaceProfileW", &t.standard_profile);
        t.ready = t.open_profile && t.close_profile && t.profile_header && t.create_transform && t.delete_transform &&
                  t.translate && t.standard_profile;
        return t;
    }();
    return table;
}

HPROFILE open_srgb(const Mscms& m) {
    WCHAR path[MAX_PATH + 1] = {};
    DWORD bytes = sizeof path - sizeof(WCHAR);
    if (!m.standard_profile(nullptr, LCS_sRGB, path, &bytes)) return nullptr;
    PROFILE profile = {PROFILE_FILENAME, path, (DWORD)((lstrlenW(path) + 1) * sizeof(WCHAR))};
    return m.open_profile(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

DWORD space_of(ColourLayout layout) {
    switch (layout) {
    case COLOUR_GREY_RGBA: return SPACE_GRAY;
    case COLOUR_CMYK:
    case COLOUR_CMYK_INVERTED: return SPACE_CMYK;
    default: return SPACE_RGB;
    }
}

}  // namespace

ColourResult colour_to_srgb(const PluginApi* api, const uint8_t* icc, size_t icc_size, uint8_t* pixels, int64_t width,
                            int64_t height, ColourLayout layout) {
    const Mscms& m = mscms();
    if (!m.ready || !icc || icc_size < 132 || icc_size > 0xFFFFFFFFu || width <= 0 || height <= 0 ||
        width > 0x3FFFFFFF)
        return COLOUR_PROFILE_UNUSABLE;
    PROFILE source_data = {PROFILE_MEMBUFFER, (void*)icc, (DWORD)icc_size};
    HPROFILE source = m.open_profile(&source_data, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!source) return COLOUR_PROFILE_UNUSABLE;
    PROFILEHEADER header = {};
    if (!m.profile_header(source, &header) || header.phDataColorSpace != space_of(layout)) {
        m.close_profile(source);
        return COLOUR_PROFILE_UNUSABLE;
    }
    HPROFILE srgb = open_srgb(m);
    if (!srgb) {
        m.close_profile(source);
        return COLOUR_PROFILE_UNUSABLE;
    }
    HPROFILE chain[2] = {source, srgb};
    DWORD intents[2] = {INTENT_PERCEPTUAL, INTENT_PERCEPTUAL};
    HTRANSFORM transform = m.create_transform(chain, 2, intents, 2, BEST_MODE, INDEX_DONT_CARE);
    m.close_profile(source);
    m.close_profile(srgb);
    if (!transform) return COLOUR_PROFILE_UNUSABLE;

    // Side bytes for one row: the alpha of an RGB row, or the grey samples and the alpha of a
    // grey row.
    uint8_t* side = (uint8_t*)api->scratch_realloc(nullptr, (uint64_t)width * 2);
    ColourResult result = side ? COLOUR_CONVERTED : COLOUR_FAILED;
    DWORD w = (DWORD)width, stride = (DWORD)width * 4;
    for (int64_t y = 0; y < height && result == COLOUR_CONVERTED; y++) {
        uint8_t* row = pixels + (uint64_t)y * stride;
        bool ok;
        if (layout == COLOUR_GREY_RGBA) {
            uint8_t* alpha = side + width;
            for (int64_t x = 0; x < width; x++) side[x] = row[x * 4], alpha[x] = row[x * 4 + 3];
            ok = m.translate(transform, side, BM_GRAY, w, 1, w, row, BM_xBGRQUADS, stride, nullptr, 0);
            for (int64_t x = 0; x < width; x++) row[x * 4 + 3] = alpha[x];
        } else if (layout == COLOUR_RGBA) {
            for (int64_t x = 0; x < width; x++) side[x] = row[x * 4 + 3];
            ok = m.translate(transform, row, BM_xBGRQUADS, w, 1, stride, row, BM_xBGRQUADS, stride, nullptr, 0);
            for (int64_t x = 0; x < width; x++) row[x * 4 + 3] = side[x];
        } else {
            // The system reads C, M, Y, K with 0 as no ink.
            if (layout == COLOUR_CMYK_INVERTED)
                for (int64_t x = 0; x < width * 4; x++) row[x] = (uint8_t)(255 - row[x]);
            ok = m.translate(transform, row, BM_CMYKQUADS, w, 1, stride, row, BM_xBGRQUADS, stride, nullptr, 0);
            if (ok)
                for (int64_t x = 0; x < width; x++) row[x * 4 + 3] = 255;
            else if (layout == COLOUR_CMYK_INVERTED)
                for (int64_t x = 0; x < width * 4; x++) row[x] = (uint8_t)(255 - row[x]);
        }
        // A refusal on the first row leaves the picture untouched; a later one cannot.
        if (!ok) result = y == 0 ? COLOUR_PROFILE_UNUSABLE : COLOUR_FAILED;
    }
    m.delete_transform(transform);
    return result;
}
