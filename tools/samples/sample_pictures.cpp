// Draws the sample folder that `./run` opens when it is given no picture: a test card with
// transparent parts, and siblings to step through (a colour field, a zone plate larger than the
// window, an animated PNG, a small pixel picture). A build-time tool on the build machine only:
// it uses the viewer's own drawing and text code and the PNG writers of the codec tests.
//   sample_pictures OUTPUT_FOLDER FONT_FILE
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "foundation/os.h"
#include "foundation/str.h"
#include "image_writer.h"
#include "viewer/primitives.h"
#include "viewer/text.h"

namespace {

// A picture being drawn: 0xAARRGGBB words, as the viewer's primitives draw them.
struct Canvas {
    std::vector<u32> pixels;
    DrawTarget target;
};

Canvas canvas_make(s64 w, s64 h, u32 colour) {
    Canvas c;
    c.pixels.assign((size_t)(w * h), colour);
    c.target = DrawTarget{w, h, c.pixels.data()};
    return c;
}

u32 argb(int a, int r, int g, int b) {
    auto clamp = [](int v) { return (u32)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

void put(Canvas* c, s64 x, s64 y, u32 colour) {
    if (x >= 0 && y >= 0 && x < c->target.width && y < c->target.height) c->pixels[(size_t)(y * c->target.width + x)] = colour;
}

// Hue 0..1 at full saturation and value, as R, G, B in 0..255.
void hue_rgb(double h, double value, int* r, int* g, int* b) {
    double k[3] = {5, 3, 1};
    int* out[3] = {r, g, b};
    for (int i = 0; i < 3; i++) {
        double t = fmod(k[i] + h * 6, 6);
        double m = fmin(fmin(t, 4 - t), 1);
        *out[i] = (int)lround(255 * value * (1 - fmax(m, 0)));
    }
}

void text(Canvas* c, s64 x, s64 baseline, s64 size, u32 colour, const char* s) {
    draw_text(&c->target, x, baseline, size, size, colour, str_from(s));
}

Image to_image(const Canvas& c) {
    Image image{(uint32_t)c.target.width, (uint32_t)c.target.height, Bytes(c.pixels.size() * 4)};
    for (size_t i = 0; i < c.pixels.size(); i++) {
        u32 p = c.pixels[i];
        image.rgba[i * 4 + 0] = (uint8_t)(p >> 16);
        image.rgba[i * 4 + 1] = (uint8_t)(p >> 8);
        image.rgba[i * 4 + 2] = (uint8_t)p;
        image.rgba[i * 4 + 3] = (uint8_t)(p >> 24);
    }
    return image;
}

bool save(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "sample_pictures: cannot write %s\n", path.c_str());
    return ok;
}

bool save_png(const std::string& path, const Canvas& c) { return save(path, stbw_png(to_image(c), 4)); }

// 960 x 600: corner marks, colour bars, a grey ramp and a hue sweep, a disc with a soft edge
// on a transparent ground, an alpha ramp, gratings of 1, 2 and 4 pixels, and the key help.
Canvas test_card() {
    const s64 W = 960, H = 600;
    Canvas c = canvas_make(W, H, 0xFF20242A);
    fill_rect(&c.target, {0, 0, W, 4}, 0xFFF0F0F0);
    fill_rect(&c.target, {0, H - 4, W, 4}, 0xFFF0F0F0);
    fill_rect(&c.target, {0, 0, 4, H}, 0xFFF0F0F0);
    fill_rect(&c.target, {W - 4, 0, 4, H}, 0xFFF0F0F0);
    fill_rect(&c.target, {4, 4, 24, 24}, 0xFFE03030);
    fill_rect(&c.target, {W - 28, 4, 24, 24}, 0xFF30C040);
    fill_rect(&c.target, {4, H - 28, 24, 24}, 0xFF3050E0);
    fill_rect(&c.target, {W - 28, H - 28, 24, 24}, 0xFFE0C020);

    text(&c, 40, 62, 30, 0xFFFFFFFF, "BRISALUX TEST CARD");
    text(&c, 40, 86, 15, 0xFFB0B8C0, "960 x 600, 8-bit RGBA with transparency; the siblings of this folder follow with Page Down");

    const u32 bars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    for (int i = 0; i < 8; i++) fill_rect(&c.target, {40 + 110 * i, 100, 110, 110}, bars[i]);
    for (int i = 0; i < 16; i++) fill_rect(&c.target, {40 + 55 * i, 215, 55, 40}, argb(255, i * 17, i * 17, i * 17));
    for (s64 x = 0; x < 880; x++) {
        int r, g, b;
        hue_rgb((double)x / 880, 1.0, &r, &g, &b);
        fill_rect(&c.target, {40 + x, 260, 1, 24}, argb(255, r, g, b));
    }

    // Left: a transparent ground with a disc whose edge fades out, lit from the top left.
    const s64 top = 300, bottom = 560;
    fill_rect(&c.target, {40, top, 270, bottom - top}, 0x00000000);
    for (s64 y = top; y < bottom; y++)
        for (s64 x = 40; x < 310; x++) {
            double dx = x + 0.5 - 175, dy = y + 0.5 - 430, r = sqrt(dx * dx + dy * dy);
            double coverage = fmin(fmax((120 - r) / 14, 0), 1);
            if (coverage <= 0) continue;
            double light = 0.55 + 0.45 * fmax(0, 1 - sqrt((dx + 40) * (dx + 40) + (dy + 40) * (dy + 40)) / 160);
            put(&c, x, y, argb((int)lround(coverage * 255), (int)(60 * light), (int)(150 * light), (int)(255 * light)));
        }
    text(&c, 40, bottom + 20, 15, 0xFFB0B8C0, "disc on a transparent ground");

    // Middle: orange from alpha 0 on the left to alpha 255 on the right, and three steps.
    for (s64 y = top; y < bottom; y++)
        for (s64 x = 340; x < 600; x++) {
            int alpha = y < top + 180 ? (int)((x - 340) * 255 / 259) : (int)((x - 340) / 65 + 1) * 64 - 1;
            put(&c, x, y, argb(alpha, 255, 128, 0));
        }
    text(&c, 340, bottom + 20, 15, 0xFFB0B8C0, "alpha 0 .. 255; 63, 127, 191, 255");

    // Right: gratings. Shown reduced, the viewer averages them to even greys.
    for (s64 y = top; y < bottom; y++)
        for (s64 x = 630; x < 920; x++) {
            s64 col = x - 630, row = y - top;
            bool on;
            if (row < 60) on = (col & 1) == 0;
            else if (row < 120) on = ((col >> 1) & 1) == 0;
            else if (row < 180) on = ((col >> 2) & 1) == 0;
            else if (row < 220) on = (row & 1) == 0;
            else on = ((col ^ row) & 1) == 0;
            put(&c, x, y, on ? 0xFFFFFFFF : 0xFF000000);
        }
    text(&c, 630, bottom + 20, 15, 0xFFB0B8C0, "1, 2, 4 px lines; 1 px rows; 1 px checks");
    return c;
}

// 800 x 500: hue across, brightness down; every pixel opaque.
Canvas colour_field() {
    Canvas c = canvas_make(800, 500, 0xFF000000);
    for (s64 y = 0; y < 500; y++)
        for (s64 x = 0; x < 800; x++) {
            int r, g, b;
            hue_rgb((double)x / 800, 1.0 - (double)y / 520, &r, &g, &b);
            put(&c, x, y, argb(255, r, g, b));
        }
    text(&c, 16, 30, 22, 0xFFFFFFFF, "colour field: hue across, value down");
    return c;
}

// 2400 x 1600 zone plate: rings whose frequency grows to 1/2 cycle per pixel at the corners.
// Larger than the window, so it opens fitted and is then drawn from the loader's reduction;
// its outer rings show how sampling and averaging differ.
Canvas zone_plate() {
    const s64 W = 2400, H = 1600;
    Canvas c = canvas_make(W, H, 0xFF000000);
    const double R = sqrt((double)(W * W + H * H)) / 2;
    for (s64 y = 0; y < H; y++)
        for (s64 x = 0; x < W; x++) {
            double dx = x + 0.5 - W / 2, dy = y + 0.5 - H / 2;
            double v = 0.5 + 0.5 * cos(M_PI * (dx * dx + dy * dy) / (2 * R));
            int g = (int)lround(v * 255);
            put(&c, x, y, argb(255, g, g, g));
        }
    fill_rect(&c.target, {40, 40, 620, 70}, 0xFF101010);
    text(&c, 60, 88, 30, 0xFFFFFFFF, "zone plate, 2400 x 1600");
    return c;
}

// 320 x 200, 16 frames: a ball bouncing over a transparent ground, with the frame number.
std::vector<ApngFrame> bouncing_ball() {
    std::vector<ApngFrame> frames;
    const int N = 16;
    for (int k = 0; k < N; k++) {
        Canvas c = canvas_make(320, 200, 0x00000000);
        fill_rect(&c.target, {0, 180, 320, 20}, 0xFF3A6B35);
        double t = (double)k / N;
        double bx = 40 + 240 * (t < 0.5 ? 2 * t : 2 - 2 * t);
        double by = 150 - 120 * sin(M_PI * fmod(2 * t, 1.0));
        for (s64 y = 0; y < 180; y++)
            for (s64 x = 0; x < 320; x++) {
                double dx = x + 0.5 - bx, dy = y + 0.5 - by, r = sqrt(dx * dx + dy * dy);
                double coverage = fmin(fmax(28.5 - r, 0), 1);
                if (coverage > 0) put(&c, x, y, argb((int)lround(coverage * 255), 230, 90 + (int)(r * 3), 40));
            }
        char label[16];
        snprintf(label, sizeof label, "frame %d", k + 1);
        text(&c, 8, 196, 15, 0xFFFFFFFF, label);
        ApngFrame frame;
        frame.image = to_image(c);
        frame.delay_num = 60;
        frame.delay_den = 1000;
        frames.push_back(frame);
    }
    return frames;
}

// 32 x 24 pixels: sky, sun, hills and a clear corner, for zooming in on single pixels.
Canvas pixel_landscape() {
    Canvas c = canvas_make(32, 24, 0xFF000000);
    for (s64 y = 0; y < 24; y++)
        for (s64 x = 0; x < 32; x++) {
            u32 colour = argb(255, 90 + (int)y * 4, 150 + (int)y * 3, 235);
            if ((x - 23) * (x - 23) + (y - 6) * (y - 6) <= 12) colour = 0xFFFFD040;
            double hill = 15 + 3 * sin(x * 0.35) + (x > 16 ? 2 : 0);
            if (y > hill) colour = (x + y) % 5 == 0 ? 0xFF2F7A2F : 0xFF3E9A3A;
            if (x < 4 && y < 4) colour = 0x00000000;
            put(&c, x, y, colour);
        }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: sample_pictures OUTPUT_FOLDER FONT_FILE\n");
        return 2;
    }
    os_init();
    if (!text_font_load(str_from(argv[2]))) fprintf(stderr, "sample_pictures: no font at %s; drawing without text\n", argv[2]);
    const std::string out = argv[1];
    bool ok = save_png(out + "/01-test-card.png", test_card());
    ok = save_png(out + "/02-colour-field.png", colour_field()) && ok;
    ok = save_png(out + "/03-zone-plate.png", zone_plate()) && ok;
    ok = save(out + "/04-bouncing-ball.png", png_file(apng_chunks(320, 200, bouncing_ball()))) && ok;
    ok = save_png(out + "/05-pixel-landscape.png", pixel_landscape()) && ok;
    return ok ? 0 : 1;
}
