// The converter's command, the density rule and the scratch-arena formatting the plug-in builds
// its names and commands with. Portable: no platform header, no file or process operation.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include "convertbridge.h"

namespace {

// Options before the density and the file names, in order. "-compress none": ImageMagick 6
// writes a palette picture (most GIFs, palette PNGs, 8-bit grey pictures) as an RLE8-compressed
// BMP by default, which stb_image's BMP reader refuses; uncompressed, every BMP it writes (1-, 4-
// and 8-bit palettes, 24-bit, 32-bit with an alpha mask) reads back exactly.
constexpr const char* OPTIONS[] = {"-quality", "00", "-background", "none", "-compress", "none"};
constexpr int OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

// ImageMagick's frame selection: "[0]" after the input name reads its first frame only. Without
// it, a file holding several images (an animated GIF, an icon with several sizes) is written as
// one numbered BMP per image and the output name is never made.
constexpr const char* FIRST_FRAME = "[0]";

// The largest density passed on; keeps the conversion to an integer defined for any scale.
constexpr double MAX_DENSITY = 1 << 20;

}  // namespace

int32_t convert_density(double scale) {
    if (scale == 1.0 || isnan(scale)) return 0;
    double density = scale * CONVERT_BASE_DENSITY + 0.5;
    // Scales near 0 (or below) still render: a density of 0 would mean "none" to the converter.
    if (!(density >= 1.0)) return 1;
    if (density > MAX_DENSITY) return (int32_t)MAX_DENSITY;
    return (int32_t)density;
}

Str convert_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    Str text = {};
    if (len >= 0) {
        char* block = (char*)api.scratch_realloc(nullptr, (uint64_t)len + 1);
        if (block) {
            vsnprintf(block, (size_t)len + 1, format, again);
            text = Str{len, block};
        }
    }
    va_end(again);
    return text;
}

Str convert_command_line(const char* program, int32_t density, Str input, Str output) {
    Str options = convert_format("%s", OPTIONS[0]);
    for (int i = 1; i < OPTION_COUNT && options.data; i++) options = convert_format("%s %s", options.data, OPTIONS[i]);
    if (!options.data) return Str{};
    if (density)
        return convert_format("%s %s -density %i \"%.*s%s\" \"%.*s\"", program, options.data, density, (int)input.len,
                              input.data, FIRST_FRAME, (int)output.len, output.data);
    return convert_format("%s %s \"%.*s%s\" \"%.*s\"", program, options.data, (int)input.len, input.data, FIRST_FRAME,
                          (int)output.len, output.data);
}

char** convert_command_argv(const char* program, int32_t density, Str input, Str output) {
    // program, the options, -density and its value, input, output, the closing null
    char** argv = (char**)api.scratch_realloc(nullptr, (OPTION_COUNT + 6) * sizeof(char*));
    Str first = convert_format("%s", program);
    Str source = convert_format("%.*s%s", (int)input.len, input.data, FIRST_FRAME);
    Str target = convert_format("%.*s", (int)output.len, output.data);
    Str value = convert_format("%i", density);
    if (!argv || !first.data || !source.data || !target.data || !value.data) return nullptr;
    int n = 0;
    argv[n++] = first.data;
    for (const char* option : OPTIONS) {
        Str copy = convert_format("%s", option);
        if (!copy.data) return nullptr;
        argv[n++] = copy.data;
    }
    if (density) {
        Str flag = convert_format("-density");
        if (!flag.data) return nullptr;
        argv[n++] = flag.data;
        argv[n++] = value.data;
    }
    argv[n++] = source.data;
    argv[n++] = target.data;
    argv[n] = nullptr;
    return argv;
}
