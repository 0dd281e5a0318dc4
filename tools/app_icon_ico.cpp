// Writes the application icon as a Windows .ico file for the resource compiler: one picture for
// each size of APP_ICON_WINDOWS_SIZES, each drawn from the design at that size, 32 bits per
// pixel with straight alpha, as a bottom-up bitmap with its AND mask. A build-time helper
// compiled for and run on the build machine; the program never runs it.
#include <stdio.h>
#include <vector>
#include "shell/icon/app_icon.h"

static void put16(std::vector<unsigned char>* out, unsigned v) {
    out->push_back((unsigned char)v);
    out->push_back((unsigned char)(v >> 8));
}
static void put32(std::vector<unsigned char>* out, unsigned v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// 1 bit per pixel, rows of whole 32-bit words.
static unsigned mask_row_bytes(unsigned side) { return (side + 31) / 32 * 4; }
static unsigned image_bytes(unsigned side) { return 40 + side * side * 4 + mask_row_bytes(side) * side; }

// One picture: a BITMAPINFOHEADER whose height counts the colour rows and the mask rows, the
// colour rows bottom first (each pixel B, G, R, A: the words' little-endian bytes), then the
// mask rows bottom first, where a set bit marks a pixel with nothing to show.
static void put_image(std::vector<unsigned char>* out, unsigned side, const u32* pixels) {
    const unsigned mask_row = mask_row_bytes(side);
    put32(out, 40);
    put32(out, side);
    put32(out, side * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, side * side * 4 + mask_row * side);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (unsigned row = side; row-- > 0;)
        for (unsigned x = 0; x < side; ++x) put32(out, pixels[row * side + x]);
    for (unsigned row = side; row-- > 0;)
        for (unsigned byte = 0; byte < mask_row; ++byte) {
            unsigned char bits = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                unsigned x = byte * 8 + bit;
                if (x < side && (pixels[row * side + x] >> 24) == 0) bits |= (unsigned char)(0x80 >> bit);
            }
            out->push_back(bits);
        }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: app_icon_ico OUTPUT.ico\n");
        return 2;
    }
    constexpr unsigned COUNT = sizeof APP_ICON_WINDOWS_SIZES / sizeof APP_ICON_WINDOWS_SIZES[0];

    std::vector<unsigned char> out;
    // The directory: reserved, type 1 (icon), the number of pictures; then one entry each.
    put16(&out, 0);
    put16(&out, 1);
    put16(&out, COUNT);
    unsigned offset = 6 + 16 * COUNT;
    for (int size : APP_ICON_WINDOWS_SIZES) {
        unsigned side = (unsigned)size;
        // Width and height, where 0 stands for 256; no palette, 1 plane, 32 bits, size, offset.
        out.push_back((unsigned char)(side & 0xFF));
        out.push_back((unsigned char)(side & 0xFF));
        out.push_back(0);
        out.push_back(0);
        put16(&out, 1);
        put16(&out, 32);
        put32(&out, image_bytes(side));
        put32(&out, offset);
        offset += image_bytes(side);
    }
    for (int size : APP_ICON_WINDOWS_SIZES) {
        std::vector<u32> pixels((size_t)size * size);
        app_icon_draw_into(size, pixels.data());
        put_image(&out, (unsigned)size, pixels.data());
    }

    FILE* file = fopen(argv[1], "wb");
    if (!file || fwrite(out.data(), 1, out.size(), file) != out.size() || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
