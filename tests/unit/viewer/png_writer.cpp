// The viewer tests' PNG output. stb_image_write is compiled here with static linkage, so
// another test program or file that compiles its own copy cannot clash with this one.
#include "png_writer.h"

#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

bool write_test_png(const char* path, const DrawTarget& image) {
    std::vector<u8> rgba((size_t)(image.width * image.height * 4));
    for (s64 i = 0; i < image.width * image.height; ++i) {
        u32 p = image.pixels[i];
        rgba[(size_t)i * 4 + 0] = (u8)(p >> 16);
        rgba[(size_t)i * 4 + 1] = (u8)(p >> 8);
        rgba[(size_t)i * 4 + 2] = (u8)p;
        rgba[(size_t)i * 4 + 3] = (u8)(p >> 24);
    }
    return stbi_write_png(path, (int)image.width, (int)image.height, 4, rgba.data(), (int)image.width * 4) != 0;
}
