// Decompression bombs: files of a few kilobytes whose pictures take gigabytes once decoded (an
// animated WebP, a GIF, an animated PNG and an animated JPEG XL of tiny frames on a large canvas,
// and an AVIF grid of one small tile repeated), made by Debian's encoders and tools (cwebp,
// webpmux, avifenc, libjxl's encoder) or by hand. Each maker checks that the file declares what
// it promises, so that a tool that changes its ways makes no weaker file unnoticed. Linux only;
// for the tests and the benchmarks, no test framework in here.
#pragma once
#include <stdint.h>

#include <string>

#include "image_writer.h"

// A made file and what it declares: frames of width x height R, G, B, A pixels once decoded.
// Empty bytes, with why in problem, when it could not be made as promised.
struct HostileFile {
    std::string name;  // a file name with the format's extension
    Bytes bytes;
    uint32_t width = 0, height = 0;
    uint64_t frames = 0;
    std::string problem;
    // The bytes all the decoded frames take.
    uint64_t decoded_bytes() const { return (uint64_t)width * height * 4 * frames; }
};

// frames frames of 1 x 1 pixel spread over a side x side canvas (side at most 16383, odd): the
// frames of cwebp's lossless pixel, placed by webpmux. work is a folder for the tools' files.
HostileFile hostile_webp_animation(const std::string& work, uint32_t side, uint32_t frames);
// frames frames of 1 x 1 pixel on a side x side logical screen (side below 65536), by hand.
HostileFile hostile_gif(uint32_t side, uint32_t frames);
// A side x side first frame of one colour, then frames - 1 frames of 1 x 1 pixel, by hand.
HostileFile hostile_apng(uint32_t side, uint32_t frames);
// frames lossless frames of 1 x 1 pixel cropped out of a side x side canvas, by libjxl's encoder.
HostileFile hostile_jxl_animation(uint32_t side, uint32_t frames);
// A grid x grid AVIF grid of one tile x tile picture of one colour (an odd tile is rounded up to
// even), by avifenc from a Y4M file: (grid x tile) square.
HostileFile hostile_avif(const std::string& work, uint32_t tile, uint32_t grid);
