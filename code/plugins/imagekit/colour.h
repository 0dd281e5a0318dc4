// Colour management for the decoder plug-ins: decoded pixels described by an embedded ICC
// profile turned into sRGB (perceptual intent, 8 bits), and CMYK turned into R, G, B, A. One
// interface, two back ends picked by the build: Little CMS on Linux, the system's colour
// management (mscms.dll, loaded at run time) on Windows. Works in place; keeps no state.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "plugin_api.h"

// How the pixels handed over are laid out; every layout is 4 bytes a pixel.
enum ColourLayout : int {
    COLOUR_RGBA,           // R, G, B, A; alpha is kept
    COLOUR_GREY_RGBA,      // grey in R (G and B equal to it), A; a grey profile's pixels
    COLOUR_CMYK,           // C, M, Y, K, 0 = no ink; become R, G, B, 255
    COLOUR_CMYK_INVERTED,  // C, M, Y, K, 255 = no ink (Adobe's JPEG files); become R, G, B, 255
};

enum ColourResult : int {
    COLOUR_CONVERTED,
    COLOUR_PROFILE_UNUSABLE,  // the profile cannot be read, or is not one for these pixels: untouched
    COLOUR_FAILED,            // the transform could not be made or run (no memory): untouched
};

// Converts width x height pixels in place from the profile's colour space to sRGB. The
// profile's colour space must match the layout (RGB, grey or CMYK), else it is unusable. Row
// buffers, where a back end needs them, come from api's scratch arena: call it only inside
// load_image.
ColourResult colour_to_srgb(const PluginApi* api, const uint8_t* icc, size_t icc_size, uint8_t* pixels, int64_t width, int64_t height,
                            ColourLayout layout);

// A CMYK layout without a usable profile, turned into R, G, B, 255 by the plain formula
// R = (255 - C) (255 - K) / 255 (likewise G from M, B from Y).
void colour_cmyk_to_rgba(uint8_t* pixels, uint64_t count, bool inverted);

// Text for a log line about a result other than COLOUR_CONVERTED.
const char* colour_result_text(ColourResult result);
