// Writes the application icon as PNG files so that a person can look at it: the 64 and 16
// pixel pictures, and the 16 pixel one enlarged eight times with square pixels. A build-time
// helper on the build machine only; the program itself never runs it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "shell/icon/app_icon.h"

// 0xAARRGGBB words to R, G, B, A bytes, each pixel repeated zoom x zoom times.
static std::vector<unsigned char> to_rgba(const u32* pixels, int size, int zoom) {
    std::vector<unsigned char> out((size_t)size * zoom * size * zoom * 4);
    for (int y = 0; y < size * zoom; ++y)
        for (int x = 0; x < size * zoom; ++x) {
            u32 p = pixels[(y / zoom) * size + x / zoom];
            unsigned char* o = &out[((size_t)y * size * zoom + x) * 4];
            o[0] = (unsigned char)(p >> 16);
            o[1] = (unsigned char)(p >> 8);
            o[2] = (unsigned char)p;
            o[3] = (unsigned char)(p >> 24);
        }
    return out;
}

static bool write(const std::string& path, const u32* pixels, int size, int zoom) {
    std::vector<unsigned char> rgba = to_rgba(pixels, size, zoom);
    int side = size * zoom;
    if (!stbi_write_png(path.c_str(), side, side, 4, rgba.data(), side * 4)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    bool ok = write(dir + "/app_icon_64.png", APP_ICON_64.data(), 64, 1) &&
              write(dir + "/app_icon_16.png", APP_ICON_16.data(), 16, 1) &&
              write(dir + "/app_icon_16_x8.png", APP_ICON_16.data(), 16, 8) &&
              write(dir + "/app_icon_64_x4.png", APP_ICON_64.data(), 64, 4);
    return ok ? 0 : 1;
}
