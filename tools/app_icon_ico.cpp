// Writes the application icon as a Windows .ico file for the resource compiler: one 64 x 64
// picture, 32 bits per pixel with straight alpha, as a bottom-up bitmap with its AND mask. A
// build-time helper compiled for and run on the build machine; the program never runs it.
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

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: app_icon_ico OUTPUT.ico\n");
        return 2;
    }
    constexpr unsigned SIDE = APP_ICON_SIZE;
    constexpr unsigned MASK_ROW = (SIDE + 31) / 32 * 4;  // 1 bit per pixel, rows of whole 32-bit words
    constexpr unsigned IMAGE_BYTES = 40 + SIDE * SIDE * 4 + MASK_ROW * SIDE;
    const u32* pixels = APP_ICON_64.data();

    std::vector<unsigned char> out;
    // The directory: reserved, type 1 (icon), one image.
    put16(&out, 0);
    put16(&out, 1);
    put16(&out, 1);
    // Its entry: 64 x 64, no palette, 1 plane, 32 bits, size and offset of the image.
    out.push_back((unsigned char)SIDE);
    out.push_back((unsigned char)SIDE);
    out.push_back(0);
    out.push_back(0);
    put16(&out, 1);
    put16(&out, 32);
    put32(&out, IMAGE_BYTES);
    put32(&out, 6 + 16);
    // The image: a BITMAPINFOHEADER whose height counts the colour rows and the mask rows.
    put32(&out, 40);
    put32(&out, SIDE);
    put32(&out, SIDE * 2);
    put16(&out, 1);
    put16(&out, 32);
    put32(&out, 0);  // BI_RGB
    put32(&out, SIDE * SIDE * 4 + MASK_ROW * SIDE);
    for (int i = 0; i < 4; ++i) put32(&out, 0);
    // Colour rows, bottom row first, each pixel B, G, R, A: the words' little-endian bytes.
    for (unsigned row = SIDE; row-- > 0;)
        for (unsigned x = 0; x < SIDE; ++x) put32(&out, pixels[row * SIDE + x]);
    // Mask rows, bottom first: a set bit marks a pixel with nothing to show.
    for (unsigned row = SIDE; row-- > 0;)
        for (unsigned byte = 0; byte < MASK_ROW; ++byte) {
            unsigned char bits = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                unsigned x = byte * 8 + bit;
                if (x < SIDE && (pixels[row * SIDE + x] >> 24) == 0) bits |= (unsigned char)(0x80 >> bit);
            }
            out.push_back(bits);
        }

    FILE* file = fopen(argv[1], "wb");
    if (!file || fwrite(out.data(), 1, out.size(), file) != out.size() || fclose(file) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
