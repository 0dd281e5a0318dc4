// A small drawing target over a vector, for the viewer's drawing tests.
// Owns its pixels; tests compare whole canvases or draw them as letters, one per pixel.
#pragma once
#include <string>
#include <vector>

#include "viewer/primitives.h"

struct Canvas {
    std::vector<u32> pixels;
    DrawTarget target;
    Canvas(s64 width, s64 height, u32 fill) : pixels((size_t)(width * height), fill) {
        target = DrawTarget{width, height, pixels.data()};
    }
    u32& at(s64 x, s64 y) { return pixels[(size_t)(y * target.width + x)]; }
    // One character per pixel: the key's letter for a pixel equal to its colour, '?' otherwise.
    std::vector<std::string> picture(const std::vector<std::pair<u32, char>>& key) {
        std::vector<std::string> rows;
        for (s64 y = 0; y < target.height; ++y) {
            std::string row;
            for (s64 x = 0; x < target.width; ++x) {
                char c = '?';
                for (const auto& [colour, letter] : key)
                    if (at(x, y) == colour) c = letter;
                row += c;
            }
            rows.push_back(row);
        }
        return rows;
    }
};
