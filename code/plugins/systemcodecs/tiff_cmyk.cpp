// CMYK TIFF pages sample by sample: strips through the scanline interface (a row at a time,
// however tall the strip), tiles a tile at a time, each buffer of stored samples bounded by what
// the file can hold. Inks become 8 bits before the colour conversion. A row or tile the library
// cannot read is left without ink and the rest is read on. Declines nothing itself:
// tiff_cmyk_layout says beforehand what it takes.
#include <string.h>

#include "colour.h"
#include "tiff_cmyk.h"

namespace {

// A buffer of stored samples is no larger than the largest picture's worth, and no larger than
// the file can code at its densest (pixels_per_byte one-bit pixels a byte; 0: no such limit).
bool buffer_within_bounds(uint64_t bytes, uint64_t size, uint64_t pixels_per_byte) {
    if (bytes == 0 || bytes > CODEC_MAX_PIXELS * 4) return false;
    return pixels_per_byte == 0 || bytes * 8 / pixels_per_byte <= size;
}

// One pass over the stored samples: the samples each pixel holds in it (all of them
// interleaved, or one of a plane) and the first of them.
struct Pass {
    uint16_t plane;  // the sample argument of the library's reads
    uint32_t first, stride;
};

// The passes a layout needs: one over the interleaved samples, or one over each plane that
// holds an ink or the alpha (the planes of other extra samples are never read).
int passes_of(const TiffCmyk& layout, Pass passes[5]) {
    if (!layout.separate) {
        passes[0] = {0, 0, layout.samples};
        return 1;
    }
    int n = 0;
    for (uint16_t plane = 0; plane < 4; plane++) passes[n++] = {plane, plane, 1};
    if (layout.alpha >= 0) passes[n++] = {(uint16_t)layout.alpha, (uint32_t)layout.alpha, 1};
    return n;
}

// The inks and alpha of count pixels of one stored row piece, into the picture's row (four
// bytes a pixel) and the alpha row (one byte a pixel). 16-bit samples, in the machine's byte
// order once read, are rounded to 8 bits.
void put_samples(const TiffCmyk& layout, const Pass& pass, const uint8_t* from, uint32_t count, uint8_t* inks,
                 uint8_t* alpha) {
    const int wanted[5] = {0, 1, 2, 3, layout.alpha};
    for (int sample : wanted) {
        if (sample < (int)pass.first || sample >= (int)(pass.first + pass.stride)) continue;
        uint8_t* into = sample < 4 ? inks + sample : alpha;
        uint32_t step = sample < 4 ? 4 : 1, at = (uint32_t)sample - pass.first;
        if (layout.bits == 8) {
            for (uint32_t x = 0; x < count; x++) into[(uint64_t)x * step] = from[(uint64_t)x * pass.stride + at];
        } else {
            for (uint32_t x = 0; x < count; x++) {
                uint16_t v;
                memcpy(&v, from + ((uint64_t)x * pass.stride + at) * 2, 2);
                into[(uint64_t)x * step] = (uint8_t)((v + 128u) / 257u);
            }
        }
    }
}

struct Outcome {
    bool read, failed;  // some row or tile was read; some could not be
};

TiffCmykResult read_strips(TIFF* tif, const TiffCmyk& layout, SysPicture picture, uint8_t* alpha, uint64_t size,
                           uint64_t pixels_per_byte, Outcome* outcome) {
    uint64_t row_bytes = TIFFScanlineSize64(tif);
    if (!buffer_within_bounds(row_bytes, size, pixels_per_byte)) {
        sys_log(SYS_TIFF, "a row of %llu bytes of samples is beyond the bounds", (unsigned long long)row_bytes);
        return TIFF_CMYK_TOO_LARGE;
    }
    Pass passes[5];
    int pass_count = passes_of(layout, passes);
    // The library writes a whole scanline of its own reckoning; the copy reads this much of it.
    if (row_bytes < (uint64_t)picture.width * passes[0].stride * (layout.bits / 8)) return TIFF_CMYK_NOTHING;
    uint8_t* row = (uint8_t*)api.scratch_realloc(nullptr, row_bytes);
    if (!row) return TIFF_CMYK_NO_MEMORY;
    uint32_t width = (uint32_t)picture.width;
    // The planes one after the other, each top to bottom: the order the interface reads in.
    for (int p = 0; p < pass_count; p++)
        for (uint32_t y = 0; y < (uint32_t)picture.height; y++) {
            if (TIFFReadScanline(tif, row, y, passes[p].plane) < 0) {
                outcome->failed = true;
                continue;
            }
            outcome->read = true;
            put_samples(layout, passes[p], row, width, picture.pixels + (uint64_t)y * width * 4,
                        alpha ? alpha + (uint64_t)y * width : nullptr);
        }
    return TIFF_CMYK_READ;
}

TiffCmykResult read_tiles(TIFF* tif, const TiffCmyk& layout, SysPicture picture, uint8_t* alpha, uint64_t size,
                          uint64_t pixels_per_byte, Outcome* outcome) {
    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_height);
    uint64_t tile_bytes = TIFFTileSize64(tif), tile_row_bytes = TIFFTileRowSize64(tif);
    if (tile_width == 0 || tile_height == 0 || !buffer_within_bounds(tile_bytes, size, pixels_per_byte)) {
        sys_log(SYS_TIFF, "a tile of %u x %u is beyond the bounds", tile_width, tile_height);
        return TIFF_CMYK_TOO_LARGE;
    }
    Pass passes[5];
    int pass_count = passes_of(layout, passes);
    uint64_t width = (uint64_t)picture.width, height = (uint64_t)picture.height;
    uint64_t across = (width + tile_width - 1) / tile_width, down = (height + tile_height - 1) / tile_height;
    // Each tile's data takes at least a byte of the file.
    if (across * down * (uint64_t)pass_count > size) {
        sys_log(SYS_TIFF, "%llu tiles of %u x %u are more than the file holds", (unsigned long long)(across * down),
                tile_width, tile_height);
        return TIFF_CMYK_TOO_LARGE;
    }
    if (tile_row_bytes < (uint64_t)tile_width * passes[0].stride * (layout.bits / 8) ||
        tile_bytes < tile_row_bytes * tile_height)
        return TIFF_CMYK_NOTHING;
    uint8_t* tile = (uint8_t*)api.scratch_realloc(nullptr, tile_bytes);
    if (!tile) return TIFF_CMYK_NO_MEMORY;
    for (int p = 0; p < pass_count; p++)
        for (uint64_t ty = 0; ty < height; ty += tile_height)
            for (uint64_t tx = 0; tx < width; tx += tile_width) {
                uint32_t index = TIFFComputeTile(tif, (uint32_t)tx, (uint32_t)ty, 0, passes[p].plane);
                if (TIFFReadEncodedTile(tif, index, tile, (tmsize_t)tile_bytes) != (tmsize_t)tile_bytes) {
                    outcome->failed = true;
                    continue;
                }
                outcome->read = true;
                // The tiles on the right and bottom edges reach past the picture.
                uint64_t columns = width - tx < tile_width ? width - tx : tile_width;
                uint64_t rows = height - ty < tile_height ? height - ty : tile_height;
                for (uint64_t r = 0; r < rows; r++) {
                    uint64_t at = (ty + r) * width + tx;
                    put_samples(layout, passes[p], tile + r * tile_row_bytes, (uint32_t)columns, picture.pixels + at * 4,
                                alpha ? alpha + at : nullptr);
                }
            }
    return TIFF_CMYK_READ;
}

}  // namespace

bool tiff_cmyk_layout(TIFF* tif, TiffCmyk* layout) {
    uint16_t photometric = 0, bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, inkset = INKSET_CMYK;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, extra_count = 0;
    uint16_t* extra_types = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types)) extra_count = 0, extra_types = nullptr;
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || inkset != INKSET_CMYK) return false;
    if (samples < 4 || samples - extra_count != 4 || !TIFFIsCODECConfigured(compression)) return false;
    *layout = {bits, samples, planar == PLANARCONFIG_SEPARATE, -1, false};
    // The first extra sample that is alpha; the others (spot colours, masks) are passed over.
    for (uint16_t i = 0; i < extra_count && extra_types; i++)
        if (extra_types[i] == EXTRASAMPLE_ASSOCALPHA || extra_types[i] == EXTRASAMPLE_UNASSALPHA) {
            layout->alpha = 4 + i;
            layout->associated = extra_types[i] == EXTRASAMPLE_ASSOCALPHA;
            break;
        }
    return true;
}

TiffCmykResult tiff_cmyk_read(TIFF* tif, const TiffCmyk& layout, SysPicture picture, const uint8_t* icc,
                              uint32_t icc_size, uint64_t size, uint64_t pixels_per_byte) {
    uint64_t count = (uint64_t)picture.width * (uint64_t)picture.height;
    uint8_t* alpha = nullptr;
    if (layout.alpha >= 0 && !(alpha = (uint8_t*)api.scratch_realloc(nullptr, count))) return TIFF_CMYK_NO_MEMORY;
    Outcome outcome = {};
    TiffCmykResult result = TIFFIsTiled(tif) ? read_tiles(tif, layout, picture, alpha, size, pixels_per_byte, &outcome)
                                             : read_strips(tif, layout, picture, alpha, size, pixels_per_byte, &outcome);
    if (result != TIFF_CMYK_READ) return result;
    if (!outcome.read) return TIFF_CMYK_NOTHING;
    if (layout.associated)
        for (uint64_t i = 0; i < count; i++) {
            uint32_t a = alpha[i];
            if (a == 255) continue;
            uint8_t* p = picture.pixels + i * 4;
            for (int c = 0; c < 4; c++) {
                uint32_t v = a ? ((uint32_t)p[c] * 255 + a / 2) / a : 0;
                p[c] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    sys_cmyk_to_rgba(SYS_TIFF, icc, icc_size, picture, COLOUR_CMYK);
    if (alpha)
        for (uint64_t i = 0; i < count; i++) picture.pixels[i * 4 + 3] = alpha[i];
    return outcome.failed ? TIFF_CMYK_PARTLY : TIFF_CMYK_READ;
}
