// The parts of colour.h that need no colour-management library: the plain CMYK formula and
// the result texts. Shared by both back ends.
#include "colour.h"

void colour_cmyk_to_rgba(uint8_t* pixels, uint64_t count, bool inverted) {
    for (uint64_t i = 0; i < count; i++) {
        uint8_t* p = pixels + i * 4;
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        uint32_t white = 255 - k;
        p[0] = (uint8_t)(((255 - c) * white + 127) / 255);
        p[1] = (uint8_t)(((255 - m) * white + 127) / 255);
        p[2] = (uint8_t)(((255 - y) * white + 127) / 255);
        p[3] = 255;
    }
}

const char* colour_result_text(ColourResult result) {
    switch (result) {
    case COLOUR_CONVERTED: return "converted to sRGB";
    case COLOUR_PROFILE_UNUSABLE: return "its colour profile cannot be read or does not fit the pixels; ignored";
    default: return "its colours could not be converted; shown as stored";
    }
}
