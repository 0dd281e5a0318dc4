// CMYK without a usable profile of its own, converted to sRGB as if it were in a CMYK profile
// the system has (a press profile; Linux only, over Little CMS, in colour_lcms.cpp). The profile
// file is read once, at the first picture that needs it, and its transform kept for the life of
// the record; where it cannot be read or is not a CMYK profile, every picture falls back to the
// plain formula of colour.h. Does not lock: calls on one record must never overlap.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "colour.h"

// The caller's record: the path set, everything else zero until the first call.
struct ColourCmykDefault {
    const char* path;  // the profile file, read at the first call
    bool tried;        // the file has been read (or found unusable)
    void* transform;   // the transform from its CMYK to sRGB; null when it could not be made
};

// Turns width x height pixels of a CMYK layout (COLOUR_CMYK or COLOUR_CMYK_INVERTED) in place
// into R, G, B, 255: through the record's profile (perceptual intent, as colour_to_srgb
// converts) when it can be had, else by colour_cmyk_to_rgba. True when the profile was used.
bool colour_cmyk_default_to_srgb(ColourCmykDefault* profile, uint8_t* pixels, int64_t width, int64_t height,
                                 ColourLayout layout);
