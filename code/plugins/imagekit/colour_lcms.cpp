// colour.h over Little CMS 2 (Linux), and colour_cmyk_default.h. The library's own error
// messages are silenced: every failure comes back as a result and the caller logs one line.
// colour_to_srgb is safe on any thread and keeps nothing (its transforms are made per call);
// a default CMYK record keeps its one transform, and its caller keeps its calls apart.
#include <lcms2.h>

#include "colour.h"
#include "colour_cmyk_default.h"

namespace {

void quiet_errors(cmsContext, cmsUInt32Number, const char*) {}

void silence_library() {
    static const bool silenced = (cmsSetLogErrorHandler(quiet_errors), true);
    (void)silenced;
}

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

bool is_cmyk(ColourLayout layout) { return layout == COLOUR_CMYK || layout == COLOUR_CMYK_INVERTED; }

// The transform from the profile's pixels in this layout to sRGB, perceptual; null when the
// profile is not one of the layout's colour space or the transform cannot be made. The profile
// stays the caller's to close.
cmsHTRANSFORM transform_to_srgb(cmsHPROFILE source, ColourLayout layout) {
    ProfileSpace in = input_of(layout);
    if (cmsGetColorSpace(source) != in.space) return nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) return nullptr;
    // The output's fourth byte is passed over: alpha stays where it is, in place.
    cmsHTRANSFORM transform = cmsCreateTransform(source, in.format, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(srgb);
    return transform;
}

// Row by row: input and output are the same 4-byte pixels, which the library reads before it
// writes each one. CMYK pixels end opaque.
void transform_rows(cmsHTRANSFORM transform, uint8_t* pixels, int64_t width, int64_t height, bool cmyk) {
    uint64_t row_bytes = (uint64_t)width * 4;
    for (int64_t y = 0; y < height; y++) {
        uint8_t* row = pixels + (uint64_t)y * row_bytes;
        cmsDoTransform(transform, row, row, (cmsUInt32Number)width);
        if (cmyk)
            for (int64_t x = 0; x < width; x++) row[x * 4 + 3] = 255;
    }
}

}  // namespace

ColourResult colour_to_srgb(const PluginApi*, const uint8_t* icc, size_t icc_size, uint8_t* pixels, int64_t width, int64_t height,
                            ColourLayout layout) {
    silence_library();
    if (!icc || icc_size < 132 || width <= 0 || height <= 0) return COLOUR_PROFILE_UNUSABLE;
    cmsHPROFILE source = cmsOpenProfileFromMem(icc, (cmsUInt32Number)icc_size);
    if (!source) return COLOUR_PROFILE_UNUSABLE;
    cmsHTRANSFORM transform = transform_to_srgb(source, layout);
    cmsCloseProfile(source);
    if (!transform) return COLOUR_PROFILE_UNUSABLE;
    transform_rows(transform, pixels, width, height, is_cmyk(layout));
    cmsDeleteTransform(transform);
    return COLOUR_CONVERTED;
}

bool colour_cmyk_default_to_srgb(ColourCmykDefault* profile, uint8_t* pixels, int64_t width, int64_t height,
                                 ColourLayout layout) {
    bool inverted = layout == COLOUR_CMYK_INVERTED;
    if (!profile->tried) {
        silence_library();
        profile->tried = true;
        // The transform reads all it needs of the profile as it is made: the file is closed then.
        cmsHPROFILE source = profile->path ? cmsOpenProfileFromFile(profile->path, "r") : nullptr;
        if (source) {
            profile->transform = transform_to_srgb(source, COLOUR_CMYK);
            cmsCloseProfile(source);
        }
    }
    if (width <= 0 || height <= 0) return profile->transform != nullptr;
    uint64_t count = (uint64_t)width * (uint64_t)height;
    if (!profile->transform) {
        colour_cmyk_to_rgba(pixels, count, inverted);
        return false;
    }
    // One transform for both layouts: inverted inks are turned the right way round first, as
    // the library itself does for them.
    if (inverted)
        for (uint64_t i = 0; i < count * 4; i++) pixels[i] = (uint8_t)(255 - pixels[i]);
    transform_rows((cmsHTRANSFORM)profile->transform, pixels, width, height, true);
    return true;
}
