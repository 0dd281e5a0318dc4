// Writes the application icon as PNG files: the 64 and 16 pixel pictures and enlargements with
// square pixels for a person to look at, and the hicolor theme tree (icons/<n>x<n>/apps/
// brisalux.png, 16 to 256 pixels, each drawn from the design at its own size) that the Linux
// install copies. A build-time helper on the build machine only; the program never runs it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stdio.h>

#include <filesystem>
#include <memory>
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

// The design drawn at size pixels (not a scaled copy of a smaller drawing), written into the
// theme folder under root.
template <int size>
static bool write_theme_icon(const std::string& root) {
    std::string dir = root + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        fprintf(stderr, "cannot make %s\n", dir.c_str());
        return false;
    }
    // On the heap: the 256 pixel drawing is a quarter of a megabyte.
    auto pixels = std::make_unique<std::array<u32, (size_t)size * size>>(app_icon_draw<size>());
    return write(dir + "/brisalux.png", pixels->data(), size, 1);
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
    std::string theme = dir + "/icons";
    ok = ok && write_theme_icon<16>(theme) && write_theme_icon<32>(theme) && write_theme_icon<48>(theme) &&
         write_theme_icon<64>(theme) && write_theme_icon<128>(theme) && write_theme_icon<256>(theme);
    return ok ? 0 : 1;
}
