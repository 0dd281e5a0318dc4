// The decompression bombs of hostile_pictures.h: the hand-made GIF and animated PNG, the tool-made
// WebP and AVIF (the tools run through the shell in a work folder of the caller's), the JPEG XL
// from libjxl's encoder, and the checks of what each file declares. Never decodes a picture.
#include "hostile_pictures.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>

namespace {

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

// Runs a command line through the shell, its output to the bin; whether it exited with 0.
bool run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

uint32_t le24(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

HostileFile failed(HostileFile file, const std::string& problem) {
    file.bytes.clear();
    file.problem = problem;
    return file;
}

// The canvas a WebP's VP8X chunk declares and the number of its ANMF chunks.
void webp_declares(const Bytes& b, uint32_t* side_x, uint32_t* side_y, uint64_t* frames) {
    *side_x = *side_y = 0;
    *frames = 0;
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) != 0 || memcmp(b.data() + 8, "WEBP", 4) != 0) return;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = (uint32_t)b[at + 4] | (uint32_t)b[at + 5] << 8 | (uint32_t)b[at + 6] << 16 | (uint32_t)b[at + 7] << 24;
        if (memcmp(&b[at], "VP8X", 4) == 0 && size >= 10 && at + 18 <= b.size()) {
            *side_x = le24(&b[at + 12]) + 1;
            *side_y = le24(&b[at + 15]) + 1;
        }
        if (memcmp(&b[at], "ANMF", 4) == 0) *frames += 1;
        at += 8 + size + (size & 1);
    }
}

}  // namespace

HostileFile hostile_webp_animation(const std::string& work, uint32_t side, uint32_t frames) {
    HostileFile file{"bomb.webp", {}, side, side, frames, ""};
    if (side < 3 || side > 16383 || side % 2 == 0 || frames < 2) return failed(file, "no such WebP animation");
    std::string png = work + "/webp_pixel.png", pixel = work + "/webp_pixel.webp", out = work + "/webpmux_out.webp";
    if (!write_file(png, stbw_png(solid_image(1, 1, 200, 40, 40, 255), 4)) ||
        !run("cwebp -quiet -lossless '" + png + "' -o '" + pixel + "'"))
        return failed(file, "cwebp made no pixel");
    // The second frame in the far corner makes the canvas side x side (offsets are even).
    std::string command = "webpmux";
    for (uint32_t k = 0; k < frames; k++) {
        uint32_t at = k == 1 ? side - 1 : 0;
        command += " -frame '" + pixel + "' +100+" + std::to_string(at) + "+" + std::to_string(at);
    }
    if (!run(command + " -loop 0 -o '" + out + "'")) return failed(file, "webpmux made no animation");
    file.bytes = read_file(out);
    remove(out.c_str());
    uint32_t w, h;
    uint64_t n;
    webp_declares(file.bytes, &w, &h, &n);
    if (w != side || h != side || n != frames)
        return failed(file, "webpmux's animation declares " + std::to_string(n) + " frames of " + std::to_string(w) +
                                " x " + std::to_string(h));
    return file;
}

HostileFile hostile_gif(uint32_t side, uint32_t frames) {
    HostileFile file{"bomb.gif", {}, side, side, frames, ""};
    if (side == 0 || side > 65535 || frames == 0) return failed(file, "no such GIF");
    Bytes& gif = file.bytes;
    gif = {'G', 'I', 'F', '8', '9', 'a', (uint8_t)side, (uint8_t)(side >> 8), (uint8_t)side, (uint8_t)(side >> 8),
           0x80, 0, 0, 200, 40, 40, 40, 40, 200};
    for (uint32_t k = 0; k < frames; k++) {
        const uint8_t frame[] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0,     // control: 10 hundredths
                                 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,  // 1 x 1 at the corner
                                 2, 2, 0x44, 0x01, 0};             // clear, index 0, end
        gif.insert(gif.end(), frame, frame + sizeof frame);
    }
    // A comment makes the file as long as a canvas of that size takes at LZW's densest (4096
    // pixels a byte), which decoders may ask of it.
    uint64_t densest = (uint64_t)side * side / 4096 + 1;
    if (gif.size() < densest) {
        gif.insert(gif.end(), {0x21, 0xFE});
        for (uint64_t left = densest - gif.size(); left > 0;) {
            uint8_t length = (uint8_t)(left < 255 ? left : 255);
            gif.push_back(length);
            gif.insert(gif.end(), length, (uint8_t)'x');
            left = left > (uint64_t)length + 1 ? left - length - 1 : 0;
        }
        gif.push_back(0);
    }
    gif.push_back(0x3B);
    return file;
}

HostileFile hostile_apng(uint32_t side, uint32_t frames) {
    HostileFile file{"bomb.png", {}, side, side, frames, ""};
    if (side == 0 || frames < 2) return failed(file, "no such animated PNG");
    std::vector<ApngFrame> list;
    list.reserve(frames);
    list.push_back(apng_frame(solid_image(side, side, 40, 40, 200, 255), 0, 0));
    for (uint32_t k = 1; k < frames; k++) list.push_back(apng_frame(solid_image(1, 1, 200, 40, 40, 255), k % side, 0));
    file.bytes = png_file(apng_chunks(side, side, list));
    return file;
}

HostileFile hostile_jxl_animation(uint32_t side, uint32_t frames) {
    HostileFile file{"bomb.jxl", {}, side, side, frames, ""};
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    if (!encoder) return failed(file, "no JPEG XL encoder");
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = side;
    info.ysize = side;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.num_extra_channels = 1;
    info.alpha_bits = 8;
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderFrameSettings* settings = nullptr;
    bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
              JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS &&
              (settings = JxlEncoderFrameSettingsCreate(encoder, nullptr)) != nullptr &&
              JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS;
    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (uint32_t k = 0; ok && k < frames; k++) {
        // Each frame is one pixel; the decoder hands every frame over as the whole canvas.
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = 1;
        header.layer_info.have_crop = JXL_TRUE;
        header.layer_info.crop_x0 = (int32_t)(k % side);
        header.layer_info.crop_y0 = 0;
        header.layer_info.xsize = 1;
        header.layer_info.ysize = 1;
        header.layer_info.blend_info.blendmode = JXL_BLEND_REPLACE;
        const uint8_t pixel[4] = {200, 40, 40, 255};
        ok = JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
             JxlEncoderAddImageFrame(settings, &format, pixel, sizeof pixel) == JXL_ENC_SUCCESS;
    }
    JxlEncoderCloseInput(encoder);
    Bytes& out = file.bytes;
    out.resize(1 << 16);
    uint8_t* next = out.data();
    size_t left = out.size();
    JxlEncoderStatus status = JXL_ENC_ERROR;
    while (ok && (status = JxlEncoderProcessOutput(encoder, &next, &left)) == JXL_ENC_NEED_MORE_OUTPUT) {
        size_t used = (size_t)(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        left = out.size() - used;
    }
    out.resize(ok ? (size_t)(next - out.data()) : 0);
    JxlEncoderDestroy(encoder);
    if (!ok || status != JXL_ENC_SUCCESS) return failed(file, "libjxl's encoder made no animation");

    // What the file declares, read back by the library.
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlBasicInfo read = {};
    uint64_t counted = 0;
    if (decoder && JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) == JXL_DEC_SUCCESS &&
        JxlDecoderSetInput(decoder, out.data(), out.size()) == JXL_DEC_SUCCESS) {
        JxlDecoderCloseInput(decoder);
        for (JxlDecoderStatus event; (event = JxlDecoderProcessInput(decoder)) == JXL_DEC_BASIC_INFO || event == JXL_DEC_FRAME;) {
            if (event == JXL_DEC_BASIC_INFO) JxlDecoderGetBasicInfo(decoder, &read);
            else counted++;
        }
    }
    if (decoder) JxlDecoderDestroy(decoder);
    if (read.xsize != side || read.ysize != side || counted != frames)
        return failed(file, "the animation declares " + std::to_string(counted) + " frames of " +
                                std::to_string(read.xsize) + " x " + std::to_string(read.ysize));
    return file;
}

HostileFile hostile_avif(const std::string& work, uint32_t tile, uint32_t grid) {
    tile += tile % 2;
    HostileFile file{"bomb.avif", {}, tile * grid, tile * grid, 1, ""};
    if (tile == 0 || grid == 0) return failed(file, "no such AVIF");
    std::string y4m = work + "/avif_tile.y4m", out = work + "/avifenc_out.avif";
    std::string header = "YUV4MPEG2 W" + std::to_string(tile) + " H" + std::to_string(tile) + " F25:1 Ip A1:1 C444\nFRAME\n";
    Bytes tile_bytes(header.begin(), header.end());
    uint64_t plane = (uint64_t)tile * tile;
    tile_bytes.resize(tile_bytes.size() + 3 * plane);
    uint8_t* samples = tile_bytes.data() + header.size();
    memset(samples, 81, plane);
    memset(samples + plane, 90, plane);
    memset(samples + 2 * plane, 240, plane);
    if (!write_file(y4m, tile_bytes)) return failed(file, "no room for the tile");
    std::string command = "avifenc -s 10";
    if (grid > 1) command += " -g " + std::to_string(grid) + "x" + std::to_string(grid);
    for (uint32_t k = 0; k < grid * grid; k++) command += " '" + y4m + "'";
    bool made = run(command + " '" + out + "'");
    remove(y4m.c_str());
    if (!made) return failed(file, "avifenc made no AVIF");
    file.bytes = read_file(out);
    remove(out.c_str());
    // The largest image spatial extent the file declares is the grid's (or the one picture's).
    uint32_t widest = 0, highest = 0;
    const Bytes& b = file.bytes;
    for (size_t at = 4; at + 16 <= b.size(); at++) {
        if (memcmp(&b[at], "ispe", 4) != 0) continue;
        uint32_t w = be32(&b[at + 8]), h = be32(&b[at + 12]);
        if (w > widest) widest = w, highest = h;
    }
    if (widest != tile * grid || highest != tile * grid)
        return failed(file, "avifenc's file declares " + std::to_string(widest) + " x " + std::to_string(highest));
    return file;
}
