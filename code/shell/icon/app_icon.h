// The application icon: a rounded tile with a dark outline holding a blue sky, an amber sun
// and two green peaks, one with a snow cap, drawn from one design at any size. The X11 window
// icon takes its pictures at compile time; the Windows .ico and the Linux theme PNGs are drawn
// by build-time tools from the same function. Pure constexpr arithmetic: no system headers, no state.
#pragma once
#include <array>
#include "foundation/base.h"

namespace app_icon_detail {

// Colours as 0xAARRGGBB, straight alpha.
constexpr u32 OUTLINE = 0xFF1B2A41;
constexpr u32 SKY = 0xFF3F86D2;
constexpr u32 SKY_LOW = 0xFF8EC3EE;
constexpr u32 SUN = 0xFFFFC23A;
constexpr u32 PEAK_BACK = 0xFF3BAA78;
constexpr u32 PEAK_FRONT = 0xFF1D6E55;
constexpr u32 SNOW = 0xFFF2F6F9;

// The design lives on a 64 x 64 canvas; coordinates are in those units at any size.
constexpr f32 TILE_MIN = 2.0f, TILE_MAX = 62.0f, TILE_RADIUS = 12.0f, OUTLINE_WIDTH = 4.0f;

constexpr bool in_rounded_square(f32 x, f32 y, f32 lo, f32 hi, f32 r) {
    if (x < lo || y < lo || x > hi || y > hi) return false;
    f32 cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
    f32 cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
    f32 dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// Inside the triangle (ax, ay), (bx, by), (cx, cy), given in either winding.
constexpr bool in_triangle(f32 x, f32 y, f32 ax, f32 ay, f32 bx, f32 by, f32 cx, f32 cy) {
    f32 e0 = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    f32 e1 = (cx - bx) * (y - by) - (cy - by) * (x - bx);
    f32 e2 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// The colour at one point of the canvas, 0 outside the tile. Later layers cover earlier ones.
constexpr u32 sample(f32 x, f32 y) {
    if (!in_rounded_square(x, y, TILE_MIN, TILE_MAX, TILE_RADIUS)) return 0;
    if (!in_rounded_square(x, y, TILE_MIN + OUTLINE_WIDTH, TILE_MAX - OUTLINE_WIDTH, TILE_RADIUS - OUTLINE_WIDTH))
        return OUTLINE;
    u32 c = y < 34.0f ? SKY : SKY_LOW;
    f32 sx = x - 43.0f, sy = y - 20.0f;
    if (sx * sx + sy * sy <= 9.5f * 9.5f) c = SUN;
    if (in_triangle(x, y, 30.0f, 62.0f, 47.0f, 33.0f, 66.0f, 62.0f)) c = PEAK_BACK;
    if (in_triangle(x, y, -2.0f, 62.0f, 24.0f, 22.0f, 50.0f, 62.0f)) c = PEAK_FRONT;
    if (in_triangle(x, y, 24.0f, 22.0f, 18.8f, 30.0f, 29.2f, 30.0f)) c = SNOW;
    return c;
}

}  // namespace app_icon_detail

// The icon at size x size pixels into out (size * size words), 0xAARRGGBB with straight alpha,
// top row first: each pixel averages 4 x 4 samples of the design (premultiplied, so edges
// against transparency stay clean). Every size is drawn from the design itself, never scaled
// from another size's pixels.
constexpr void app_icon_draw_into(int size, u32* out) {
    using namespace app_icon_detail;
    constexpr int SUB = 4;
    const f32 step = 64.0f / (f32)(size * SUB);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            u32 a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < SUB; ++sy) {
                for (int sx = 0; sx < SUB; ++sx) {
                    u32 c = sample(((f32)(px * SUB + sx) + 0.5f) * step, ((f32)(py * SUB + sy) + 0.5f) * step);
                    u32 ca = c >> 24;
                    a += ca;
                    r += ((c >> 16) & 0xFF) * ca;
                    g += ((c >> 8) & 0xFF) * ca;
                    b += (c & 0xFF) * ca;
                }
            }
            u32 pixel = 0;
            if (a) {
                u32 alpha = (a + SUB * SUB / 2) / (SUB * SUB);
                pixel = alpha << 24 | ((r + a / 2) / a) << 16 | ((g + a / 2) / a) << 8 | ((b + a / 2) / a);
            }
            out[(size_t)py * size + px] = pixel;
        }
    }
}

template <int size>
constexpr std::array<u32, (size_t)size * size> app_icon_draw() {
    std::array<u32, (size_t)size * size> out{};
    app_icon_draw_into(size, out.data());
    return out;
}

// The pictures of the Windows icon group, smallest first: the sizes the shell asks for at 100 %
// to 250 % scaling (small and large icons, lists, tiles) and 256 for the largest views.
inline constexpr int APP_ICON_WINDOWS_SIZES[] = {16, 20, 24, 32, 40, 48, 64, 256};

inline constexpr int APP_ICON_SIZE = 64;
inline constexpr std::array<u32, 64 * 64> APP_ICON_64 = app_icon_draw<64>();
inline constexpr std::array<u32, 32 * 32> APP_ICON_32 = app_icon_draw<32>();
inline constexpr std::array<u32, 16 * 16> APP_ICON_16 = app_icon_draw<16>();
