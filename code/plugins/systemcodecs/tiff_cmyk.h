// CMYK TIFF read through libtiff's scanline and tile interfaces, for what its RGBA interface
// refuses (16-bit inks) or reads without a profile: four inks of 8 or 16 bits, interleaved or
// in planes, in strips or tiles, with an alpha sample or without. Turns the inks into colour
// by the file's ICC profile, or by the default CMYK profile without one (sys_cmyk_to_rgba).
// Opens and closes no file.
#pragma once
#include <tiffio.h>

#include "systemcodecs.h"

struct TiffCmyk {
    uint16_t bits;     // per sample: 8 or 16
    uint16_t samples;  // per pixel: the four inks, then the extra samples
    bool separate;     // a plane for each sample
    int alpha;         // the sample that holds alpha, or -1
    bool associated;   // the inks are premultiplied by that alpha
};

// Whether the open file's current page is CMYK this reader takes: InkSet CMYK, four inks of 8
// or 16 bits of unsigned integer, any extra samples after them, and a compression the library
// was built with. Anything else is the RGBA interface's.
bool tiff_cmyk_layout(TIFF* tif, TiffCmyk* layout);

enum TiffCmykResult : int {
    TIFF_CMYK_READ,       // every row
    TIFF_CMYK_PARTLY,     // some rows or tiles could not be read: they show no ink
    TIFF_CMYK_NOTHING,    // not one could be read
    TIFF_CMYK_TOO_LARGE,  // a tile, or a row of the stored samples, beyond the bounds
    TIFF_CMYK_NO_MEMORY,  // a row or tile buffer, or the alpha plane, could not be had
};

// Reads the page into picture (of the page's size, its block zeroed) as R, G, B, A, the inks
// converted by the ICC profile when icc holds a usable CMYK one, else by the default CMYK
// profile. size and pixels_per_byte are the file's, for the bound on each buffer of stored
// samples. Only scratch blocks are taken.
TiffCmykResult tiff_cmyk_read(TIFF* tif, const TiffCmyk& layout, SysPicture picture, const uint8_t* icc,
                              uint32_t icc_size, uint64_t size, uint64_t pixels_per_byte);
