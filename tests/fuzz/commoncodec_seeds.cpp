// Writes the seed corpus of the codec fuzz target into the folder named on the command line:
// small files of every registered format, PNGs of every colour type and depth for the
// one-inflate path, and animated PNGs that take every disposal, blending and clipping branch,
// made with the unit tests' own writers, plus the formats stb_image
// recognises by content alone (GIF, HDR, PIC). Each seed's first byte selects
// its extension as the fuzz target reads it; every seed is decoded once here and must succeed.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>

#include "codec_host.h"
#include "jpeg_writer.h"
#include "foundation/os.h"

PLUGIN_EXPORT const PluginFormat* init_1(const PluginApi* host, PluginInfo* info);
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

namespace {

struct Seed {
    const char* name;
    const char* ext;
    Bytes file;
};

Bytes palette_apng() {
    PngChunk plte{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}}, trns{"tRNS", {255, 255, 100}};
    ApngFrame whole = apng_frame(solid_image(2, 2, 0, 0, 0, 0), 0, 0, 0, 0);
    ApngFrame corner = apng_frame(solid_image(1, 1, 0, 0, 0, 0), 1, 1, 1, 1);
    PngChunk fdat{"fdAT", {0, 0, 0, 2}};
    Bytes z = zlib_scanlines({2}, 1, 1);
    fdat.data.insert(fdat.data.end(), z.begin(), z.end());
    return png_file({ihdr_chunk(2, 2, 8, 3), plte, trns, actl_chunk(2), {"tEXt", {'k', 0, 'v'}}, fctl_chunk(0, whole),
                     {"IDAT", zlib_scanlines({0, 1, 2, 0}, 2, 2)}, fctl_chunk(1, corner), fdat, iend_chunk()});
}

Bytes png_16bit(const Image& image) {
    Bytes raw;
    for (uint8_t v : image.rgba) raw.insert(raw.end(), {v, (uint8_t)~v});
    return png_file({ihdr_chunk(image.width, image.height, 16, 6), {"IDAT", zlib_scanlines(raw, image.width * 8, image.height)},
                     iend_chunk()});
}

// A PNG of filtered rows (every filter type) of the given colour type and depth, in IDAT chunks
// of piece bytes when piece is not 0: seeds of the one-inflate path's chunk reader, inflate and
// the library's unfilter, transparency and palette steps behind it.
Bytes png_rows(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, bool interlaced,
               std::vector<PngChunk> before = {}, size_t piece = 0) {
    int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    std::vector<uint16_t> samples;
    for (uint32_t i = 0; i < width * height * (uint32_t)channels; i++)
        samples.push_back((uint16_t)((i * 2654435761u >> 7) % (depth == 16 ? 65536u : 1u << depth)));
    Bytes stream = zlib_bytes(png_scanlines(width, height, channels, depth, samples, interlaced));
    PngChunk ihdr = ihdr_chunk(width, height, depth, colour);
    ihdr.data[12] = interlaced ? 1 : 0;
    std::vector<PngChunk> chunks = {ihdr};
    chunks.insert(chunks.end(), before.begin(), before.end());
    std::vector<PngChunk> idat = piece ? idat_pieces(stream, piece) : std::vector<PngChunk>{{"IDAT", stream}};
    chunks.insert(chunks.end(), idat.begin(), idat.end());
    chunks.push_back(iend_chunk());
    return png_file(chunks);
}

// A 1x1 GIF89a: header, logical screen with a 2-entry colour table, one image with LZW data.
const uint8_t TINY_GIF[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                            0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

// Progressive 4:2:0 colour of a size no MCU divides, a restart marker after every MCU of its
// interleaved first DC scan, then a first DC scan of Cb alone.
Bytes jpeg_restarts() {
    std::vector<int32_t> mcus, cb;
    for (int i = 0; i < 36; i++) mcus.push_back(i % 6 < 4 ? 40 - 20 * (i % 2) : -30 + i);
    for (int i = 0; i < 6; i++) cb.push_back(i * 50 - 120);
    return dc_jpeg_file({.width = 33, .height = 17, .sampling = {0x22, 0x11, 0x11}, .al = 1, .restart_interval = 1,
                         .scans = {{{0, 1, 2}, mcus}, {{1}, cb}}});
}

// A file without its last bytes.
Bytes cut(const Bytes& file, size_t bytes) { return Bytes(file.begin(), file.end() - (ptrdiff_t)bytes); }

std::vector<Seed> seeds() {
    Image alpha = pattern_image(8, 6, true), opaque = pattern_image(8, 6, false);
    Image red = solid_image(8, 6, 255, 0, 0, 255), blue = solid_image(8, 6, 0, 0, 255, 255);
    std::vector<ApngFrame> two = {apng_frame(red, 0, 0, 0, 0), apng_frame(pattern_image(3, 2, true), 2, 1, 0, 1)};
    std::vector<ApngFrame> dispose = {apng_frame(red, 0, 0, 1, 0), apng_frame(pattern_image(4, 4, true), 1, 1, 2, 1),
                                      apng_frame(pattern_image(2, 3, true), 5, 2, 1, 1), apng_frame(alpha, 0, 0, 7, 9)};
    std::vector<ApngFrame> clipped = {apng_frame(red, 0, 0, 0, 0), apng_frame(pattern_image(5, 5, true), 6, 4, 1, 1)};
    std::vector<Seed> list = {
        {"apng_default_frame", "png", png_file(apng_chunks(8, 6, two))},
        {"apng_separate_default", "apng", png_file(apng_chunks(8, 6, dispose, &blue))},
        {"apng_clipped", "apng", png_file(apng_chunks(8, 6, clipped))},
        {"apng_palette", "png", palette_apng()},
        {"png_rgba", "png", stbw_png(alpha, 4)},
        {"png_grey", "png", stbw_png(alpha, 1)},
        {"png_16bit", "png", png_16bit(alpha)},
        {"png_rgb_filters_in_pieces", "png", png_rows(9, 7, 8, 2, false, {}, 7)},
        {"png_interlaced_rgba_16bit", "png", png_rows(11, 9, 16, 6, true)},
        {"png_grey_2bit_trns", "png", png_rows(13, 5, 2, 0, false, {{"tRNS", {0, 2}}})},
        {"png_rgb_16bit_trns_interlaced", "png", png_rows(6, 5, 16, 2, true, {{"tRNS", {0, 1, 0, 2, 0, 3}}})},
        {"png_palette_4bit_trns", "png", png_rows(10, 4, 4, 3, false, {{"PLTE", Bytes(36, 90)}, {"tRNS", {0, 128, 255}}}, 5)},
        {"png_stored", "png", png_file({ihdr_chunk(4, 3, 8, 4), {"IDAT", zlib_stored(png_scanlines(4, 3, 2, 8, std::vector<uint16_t>(24, 7), false), 10)}, iend_chunk()})},
        {"jpeg", "jpg", stbw_jpg(opaque, 80)},
        {"bmp", "bmp", stbw_bmp(opaque, 3)},
        {"bmp_alpha", "bmp", stbw_bmp(alpha, 4)},
        {"bmp_rle8", "bmp", bmp_rle_sample(8)},
        {"bmp_rle4", "bmp", bmp_rle_sample(4)},
        {"tga", "tga", stbw_tga(alpha, 4)},
        {"psd", "psd", psd_file(opaque)},
        {"ppm", "ppm", pnm_file(opaque, false)},
        {"pgm", "pgm", pnm_file(opaque, true)},
        // Formats that no extension names but that stb_image recognises by content.
        {"hdr_as_bmp", "bmp", radiance_file(pattern_image(5, 3, false))},
        {"hdr_runs_as_bmp", "bmp", radiance_file(pattern_image(19, 3, false))},
        {"gif_as_bmp", "bmp", Bytes(std::begin(TINY_GIF), std::end(TINY_GIF))},
        {"pic_raw_as_tga", "tga", pic_file(alpha, false)},
        {"pic_runs_as_tga", "tga", pic_file(red, true)},
        // Variants of the formats above that take other branches of their decoders.
        {"psd_runs", "psd", psd_rle_file(alpha)},
        {"tga_raw", "tga", tga_raw_file(opaque, 3)},
        {"pgm_16bit", "pgm", pnm16_file(3, 2, true, 1000, {0, 100, 200, 300, 999, 1000})},
        {"ppm_16bit", "ppm", pnm16_file(2, 1, false, 65535, {1, 2, 3, 40000, 50000, 65535})},
        {"bmp_1bit", "bmp", bmp_file(solid_image(9, 3, 255, 255, 255, 255), {1})},
        {"bmp_4bit_top_down", "bmp", bmp_file(opaque, {4, 40, true})},
        {"bmp_16bit_bitfields", "bmp", bmp_file(opaque, {16})},
        {"bmp_os2", "bmp", bmp_file(opaque, {24, 12})},
        {"tga_colour_mapped", "tga", tga_mapped_file(red, false)},
        {"tga_colour_mapped_runs", "tga", tga_mapped_file(opaque, true)},
        {"psd_rgba_16bit", "psd", psd_file(alpha, 4, 16)},
        {"gif_codes_as_bmp", "bmp", gif_file(opaque)},
        // Cut short: decoded as far as they go, through the padded reads and the walks of runs.
        {"tga_raw_cut", "tga", cut(tga_raw_file(alpha, 4), 50)},
        {"tga_runs_cut", "tga", cut(stbw_tga(alpha, 4), 20)},
        {"psd_runs_cut", "psd", cut(psd_rle_file(alpha, 4), 5)},
        {"ppm_cut", "ppm", cut(pnm_file(opaque, false), 40)},
        {"pgm_16bit_cut", "pgm", cut(pnm16_file(3, 2, true, 1000, {0, 100, 200, 300, 999, 1000}), 3)},
        {"gif_cut_as_bmp", "bmp", cut(gif_file(opaque), 5)},
        {"jpeg_progressive", "jpeg", jpeg_progressive_dc(24, 16, {5, -3, 100, 0, -200, 7}, 1)},
        {"jpeg_progressive_restarts", "jpg", jpeg_restarts()},
    };
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    os_init();
    PluginInfo info = {};
    if (!host_scratch_init(256ull << 20)) return 1;
    init_1(&host_table, &info);
    std::filesystem::create_directories(argv[1]);
    int failures = 0;
    for (const Seed& seed : seeds()) {
        int index = -1;
        for (int64_t i = 0; i < info.format_count; i++)
            if (strcmp(info.formats[i].ext, seed.ext) == 0) index = (int)i;
        DecodeResult r = host_decode(load_image, seed.ext, seed.file);
        if (index < 0 || r.code != 0 || !r.problem.empty()) {
            fprintf(stderr, "seed %s does not decode (code %d) %s\n", seed.name, r.code, r.problem.c_str());
            failures++;
            continue;
        }
        std::ofstream out(std::filesystem::path(argv[1]) / seed.name, std::ios::binary);
        out.put((char)index);
        out.write((const char*)seed.file.data(), (std::streamsize)seed.file.size());
    }
    printf("%d seeds written to %s\n", (int)seeds().size() - failures, argv[1]);
    return failures ? 1 : 0;
}
