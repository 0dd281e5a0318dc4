// colour.h over Little CMS 2 (Linux). The library's own error messages are silenced: every
// failure comes back as a result and the caller logs one line. Safe on any thread; the
// transforms are made per call and not kept.
#include <lcms2.h>

#include "colour.h"

namespace {

void quiet_errors(cmsContext, cmsUInt32Number, const char*) {}

struct ProfileSpace {
    cmsColorSpaceSignature space;
    cmsUInt32Number format;
};

ProfileSpace input_of(ColourLayout layout) {
    switch (layout) {
    case COLOUR_GREY_RGBA:
        // The grey sample is the first byte of each pixel; the other three are passed over.
        return {cmsSigGrayData, COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3)};
    case COLOUR_CMYK: return {cmsSigCmykData, TYPE_CMYK_8};
    case COLOUR_CMYK_INVERTED: return {cmsSigCmykData, TYPE_CMYK_8_REV};
    default: return {cmsSigRgbData, TYPE_RGBA_8};
    }
}

}  // namespace

ColourResult colour_to_srgb(const PluginApi*, const uint8_t* icc, size_t icc_size, uint8_t* pixels, int64_t width, int64_t height,
                            ColourLayout layout) {
    static const bool silenced = (cmsSetLogErrorHandler(quiet_errors), true);
    (void)silenced;
    if (!icc || icc_size < 132 || width <= 0 || height <= 0) return COLOUR_PROFILE_UNUSABLE;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc, (cmsUInt32Number)icc_size);
    if (!source) return COLOUR_PROFILE_UNUSABLE;
    ProfileSpace in = input_of(layout);
    if (cmsGetColorSpace(source) != in.space) {
        cmsCloseProfile(source);
        return COLOUR_PROFILE_UNUSABLE;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The output's fourth byte is passed over: alpha stays where it is, in place.
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(source, in.format, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0) : nullptr;
    cmsCloseProfile(source);
    if (srgb) cmsCloseProfile(srgb);
    if (!transform) return COLOUR_PROFILE_UNUSABLE;
    // Row by row: input and output are the same 4-byte pixels, which the library reads before
    // it writes each one.
    uint64_t row_bytes = (uint64_t)width * 4;
    for (int64_t y = 0; y < height; y++) {
        uint8_t* row = pixels + (uint64_t)y * row_bytes;
        cmsDoTransform(transform, row, row, (cmsUInt32Number)width);
        if (layout == COLOUR_CMYK || layout == COLOUR_CMYK_INVERTED)
            for (int64_t x = 0; x < width; x++) row[x * 4 + 3] = 255;
    }
    cmsDeleteTransform(transform);
    return COLOUR_CONVERTED;
}
