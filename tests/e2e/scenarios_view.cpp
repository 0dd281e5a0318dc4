// Scenarios about what the viewer draws for one picture: the empty view, 1:1 pixels over the
// checkerboard, the info bar, zoom keys and the anchored wheel, drag panning, the fit that
// follows the window, turning and mirroring, the pixel readout, and the bars at 150 % DPI.
#include <X11/keysym.h>

#include <cstdlib>

#include "e2e_support.h"

namespace {

// Opaque pattern on top, every alpha from 0 to 255 below, and one known half-red pixel.
Image picture_with_alpha() {
    Image image = pattern_image(120, 90, false);
    for (uint32_t y = 45; y < 90; y++)
        for (uint32_t x = 0; x < 120; x++) image.rgba[((size_t)y * 120 + x) * 4 + 3] = (uint8_t)((x * 7 + y * 3) % 256);
    set_pixel(&image, 5, 50, 255, 0, 0, 128);
    return image;
}

TEST_F(Scenario, EmptyViewIsGreyWithTheCentredHint) {
    ASSERT_TRUE(start());
    const int w = client_w(), h = client_h();
    int first = -1, last = -1;
    ASSERT_TRUE(wait([&](const Shot& s) { return s.at(0, 0) == GREY && bright_columns(s, 0, 0, w, h, &first, &last); }))
        << "no hint drawn";
    ASSERT_TRUE(stable());
    ASSERT_TRUE(bright_columns(shot, 0, 0, w, h, &first, &last));
    // 25 characters of the 22-pixel font (about 10.5 pixels each), centred; the baseline 6
    // pixels below the middle.
    EXPECT_NEAR((first + last) / 2.0, w / 2.0, 6.0);
    EXPECT_GT(last - first, 230);
    EXPECT_LT(last - first, 275);
    const int baseline = h / 2 + 6;
    EXPECT_TRUE(rect_is(shot, 0, 0, w, baseline - 22, GREY)) << "above the hint";
    // The second line, "Press F1 for the keys", in the 15-pixel font a line and a half lower.
    const int second = baseline + 33;
    EXPECT_TRUE(rect_is(shot, 0, baseline + 8, w, second - 13 - baseline - 8, GREY)) << "between the two lines";
    int second_first = -1, second_last = -1;
    EXPECT_TRUE(bright_columns(shot, 0, second - 12, w, 12, &second_first, &second_last)) << "no second line";
    EXPECT_NEAR((second_first + second_last) / 2.0, w / 2.0, 6.0);
    EXPECT_TRUE(rect_is(shot, 0, second + 6, w, h - second - 6, GREY)) << "below the hint";
    EXPECT_TRUE(rect_is(shot, 0, 0, first, h, GREY)) << "left of the hint";
    int top_first, top_last;
    EXPECT_TRUE(bright_columns(shot, 0, baseline - 16, w, 16, &top_first, &top_last)) << "glyphs on the baseline";
}

TEST_F(Scenario, PictureAtOneToOneIsCentredPixelForPixel) {
    Image image = picture_with_alpha();
    ASSERT_TRUE(write_png_file(picture_path("card.png"), image));
    ASSERT_TRUE(start({arg(picture_path("card.png"))}));
    ContentView view = centred_view(image);
    // The reference agrees with the documented blend of 0x80FF0000 over either checker colour.
    int x = 0, y = 0;
    ASSERT_TRUE(client_of_pixel(image, view, 5, 50, &x, &y));
    uint32_t half_red = expected_content_pixel(image, view, x - view.x, y - view.y);
    EXPECT_TRUE(half_red == 0xFFD45454 || half_red == 0xFFE56565) << hex(half_red);
    ASSERT_TRUE(wait_content(image, view));
    // Centred: the picture's left edge at content middle minus half its width.
    ASSERT_TRUE(client_of_pixel(image, view, 0, 0, &x, &y));
    EXPECT_EQ(x, view.w / 2 - 60);
    EXPECT_EQ(shot.at(x - 1, y), GREY);
    EXPECT_EQ(shot.at(x, y), image_rgb(image, 0, 0));
}

TEST_F(Scenario, InfoBarShowsTheFileAboveTheContent) {
    Image image = pattern_image(40, 30, false);
    ASSERT_TRUE(write_png_file(picture_path("a.png"), image));
    ASSERT_TRUE(write_png_file(picture_path("abcdefghij.png"), image));
    ASSERT_TRUE(start({arg(picture_path("a.png"))}));
    ContentView view = centred_view(image);
    ASSERT_TRUE(wait_content(image, view));
    ASSERT_TRUE(stable());
    const int w = client_w();
    const BarSizes s = bar_sizes(100);
    ASSERT_EQ(s.info_h, 61);
    EXPECT_TRUE(rect_is(shot, w - 8, 0, 8, 60, BAR)) << "bar background at the right end";
    EXPECT_TRUE(rect_is(shot, 0, 60, w, 1, BAR_LINE)) << "the bar's bottom line";
    EXPECT_EQ(shot.at(0, 61), GREY) << "content starts under the line";
    int first1, last1, first2, last2;
    ASSERT_TRUE(bright_columns(shot, 0, 4, w, 24, &first1, &last1)) << "row 1 has text";
    ASSERT_TRUE(bright_columns(shot, 0, 32, w, 24, &first2, &last2)) << "row 2 has text";
    EXPECT_LT(first1, 30);

    // The name is the last item of row 1: a name 9 characters longer ends 9 advances later.
    ASSERT_TRUE(settle_folder());
    Shot before = shot;
    key_tap(server, XK_Next);
    ASSERT_TRUE(wait([&](const Shot& now) { return now.pixels != before.pixels; })) << "Page Down changed nothing";
    ASSERT_TRUE(stable());
    int first1b, last1b;
    ASSERT_TRUE(bright_columns(shot, 0, 4, w, 24, &first1b, &last1b));
    EXPECT_EQ(last1b - last1, 9 * 7) << "the 15-pixel font advances 7 pixels";
    EXPECT_EQ(first1b, first1);
}

TEST_F(Scenario, PlusAndMinusKeysZoomAroundTheCentre) {
    Image image = pattern_image(100, 80, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    ContentView view = centred_view(image);
    ASSERT_TRUE(wait_content(image, view));
    struct Step { unsigned long key; double zoom; } steps[] = {
        {XK_KP_Add, 2.0}, {XK_KP_Add, 3.0}, {XK_minus, 2.0}, {XK_KP_Subtract, 1.0}, {XK_equal, 2.0}, {XK_minus, 1.0},
    };
    for (const Step& step : steps) {
        key_tap(server, step.key);
        view.zoom = step.zoom;
        ASSERT_TRUE(wait_content(image, view)) << "after the key for zoom " << step.zoom;
    }
}

TEST_F(Scenario, WheelZoomKeepsThePixelUnderThePointer) {
    Image image = pattern_image(100, 80, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    ContentView view = centred_view(image);
    ASSERT_TRUE(wait_content(image, view));
    int px = 0, py = 0;
    ASSERT_TRUE(client_of_pixel(image, view, 13, 21, &px, &py));
    pointer_move_client(server, viewer.window, px, py);
    for (int direction : {+1, +1, -1, -1}) {
        double zoom = view.zoom;
        double next = direction > 0 ? (zoom == 1.0 ? 2.0 : 3.0) : (zoom == 3.0 ? 2.0 : 1.0);
        wheel_send(server, direction);
        anchored_center(&view, image, next, px, py);
        ASSERT_TRUE(wait_content(image, view)) << "wheel " << direction << " to zoom " << next;
        EXPECT_EQ(hex(shot.at(px, py)), hex(image_rgb(image, 13, 21))) << "the pixel under the pointer at zoom " << next;
    }
    // Over the info bar the wheel does nothing.
    pointer_move_client(server, viewer.window, px, 20);
    Shot before = shot;
    wheel_send(server, +1);
    pump_events(server, 300);
    ASSERT_TRUE(stable());
    int bad_x, bad_y;
    EXPECT_TRUE(content_matches(shot, image, view, &bad_x, &bad_y)) << "the wheel over the bar zoomed";
}

TEST_F(Scenario, DraggingMovesThePictureByThePointerDistance) {
    Image image = pattern_image(100, 80, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    ContentView view = centred_view(image);
    ASSERT_TRUE(wait_content(image, view));

    // Left button from (500, 300) to (537, 323) in a few moves: the centre goes 37, 23 back.
    pointer_move_client(server, viewer.window, 500, 300);
    button_send(server, 1, true);
    for (int k = 1; k <= 4; k++) pointer_move_client(server, viewer.window, 500 + 37 * k / 4, 300 + 23 * k / 4);
    button_send(server, 1, false);
    view.cx -= 37;
    view.cy -= 23;
    ASSERT_TRUE(wait_content(image, view)) << "after the left-button drag";

    // The middle button pans the same way, at zoom 2 by the same screen distance.
    key_tap(server, XK_KP_Add);
    view.zoom = 2.0;
    ASSERT_TRUE(wait_content(image, view));
    pointer_move_client(server, viewer.window, 600, 400);
    button_send(server, 2, true);
    pointer_move_client(server, viewer.window, 580, 410);
    pointer_move_client(server, viewer.window, 560, 420);
    button_send(server, 2, false);
    view.cx += 40.0f / 2;
    view.cy -= 20.0f / 2;
    ASSERT_TRUE(wait_content(image, view)) << "after the middle-button drag at zoom 2";

    // Dragging far beyond the picture stops with its corner at the middle of the content.
    pointer_move_client(server, viewer.window, 100, 100);
    button_send(server, 1, true);
    pointer_move_client(server, viewer.window, 990, 690);
    button_send(server, 1, false);
    view.cx = -1;
    view.cy = -1;
    ASSERT_TRUE(wait_content(image, view)) << "after a drag past the pan limit";
}

// The extent of the red, blue and purple pixels of a picture (neither the grey outside it nor
// the black of a window not yet drawn), along the content area's middle row and middle column.
struct Extent {
    int first_x = -1, last_x = -1, first_y = -1, last_y = -1;
    int w() const { return last_x - first_x + 1; }
    int h() const { return last_y - first_y + 1; }
};
bool red_or_blue(uint32_t p) {
    const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return g < 0x10 && (r >= 0x40 || b >= 0x40);
}
Extent picture_extent(const Shot& s, int content_y, int w, int ch) {
    Extent e;
    const int my = content_y + ch / 2, mx = w / 2;
    for (int x = 0; x < w; x++)
        if (red_or_blue(s.at(x, my))) {
            if (e.first_x < 0) e.first_x = x;
            e.last_x = x;
        }
    for (int y = content_y; y < content_y + ch; y++)
        if (red_or_blue(s.at(mx, y))) {
            if (e.first_y < 0) e.first_y = y;
            e.last_y = y;
        }
    return e;
}

TEST_F(Scenario, TheFitFillsTheViewAndFollowsTheWindow) {
    // A red/blue checkerboard of single pixels: sampling every other pixel gives one solid
    // colour, the 2x2 area average gives purple 0x7F007F.
    Image image = solid_image(1600, 1200, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 1200; y++)
        for (uint32_t x = 0; x < 1600; x++) {
            uint8_t* p = &image.rgba[((size_t)y * 1600 + x) * 4];
            bool red = ((x + y) & 1) == 0;
            p[0] = red ? 255 : 0;
            p[2] = red ? 0 : 255;
        }
    ASSERT_TRUE(write_png_file(picture_path("large.png"), image));
    ASSERT_TRUE(start({arg(picture_path("large.png"))}));
    // Whatever the window's size, the fitted picture meets two sides of the content area
    // (within a pixel) and crosses neither.
    auto fills = [&](const Shot& s, Extent* e) {
        const int w = client_w(), ch = client_h() - 61;
        *e = picture_extent(s, 61, w, ch);
        if (e->first_x < 0 || e->first_y < 0 || e->w() > w || e->h() > ch) return false;
        return std::abs(e->w() - w) <= 1 || std::abs(e->h() - ch) <= 1;
    };
    Extent e;
    EXPECT_TRUE(wait([&](const Shot& s) { return fills(s, &e); }, 15000))
        << "in " << client_w() << " x " << client_h() << " the picture spans " << e.w() << " x " << e.h();
    // Made the size of the picture at a half, the window shows the 800 x 600 reduction of 2 x 2
    // averages over the whole content area: the fit followed the window.
    window_resize(server, viewer.window, 800, 661);
    const uint32_t purple = 0xFF7F007F;
    bool ok = wait([&](const Shot& s) { return client_w() == 800 && rect_is(s, 0, 61, 800, 600, purple); }, 15000);
    EXPECT_TRUE(ok) << "the reduced picture never filled the 800 x 600 content area; at its centre: "
                    << hex(shot.at(400, 361)) << " in " << client_w() << " x " << client_h();
    // A tall window: the width decides, the picture's height follows (600 x 450).
    window_resize(server, viewer.window, 600, 761);
    EXPECT_TRUE(wait([&](const Shot& s) { return client_w() == 600 && fills(s, &e) && e.w() == 600 && std::abs(e.h() - 450) <= 1; }, 15000))
        << "in " << client_w() << " x " << client_h() << " the picture spans " << e.w() << " x " << e.h();
}

// A picture with a marked corner, turned right with R and mirrored with H: the corner goes where
// turning the paper would take it, and the picture stays centred.
TEST_F(Scenario, RTurnsThePictureAndHMirrorsIt) {
    Image image = solid_image(90, 60, 0, 0, 255, 255);
    for (uint32_t y = 0; y < 12; y++)
        for (uint32_t x = 0; x < 12; x++) set_pixel(&image, x, y, 255, 0, 0, 255);
    ASSERT_TRUE(write_png_file(picture_path("corner.png"), image));
    ASSERT_TRUE(start({arg(picture_path("corner.png"))}));
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
    const int w = client_w(), ch = client_h() - 61;
    // The picture's box when it is w x h centred, and its corner block at the given corner.
    auto shows = [&](const Shot& s, int pw, int ph, bool right, bool bottom) {
        Extent e = picture_extent(s, 61, w, ch);
        if (e.w() != pw || e.h() != ph || std::abs((e.first_x + e.last_x) / 2 - w / 2) > 1) return false;
        int cx = right ? e.last_x - 11 : e.first_x, cy = bottom ? e.last_y - 11 : e.first_y;
        int ox = right ? e.first_x : e.last_x - 11, oy = bottom ? e.first_y : e.last_y - 11;
        return rect_is(s, cx, cy, 12, 12, red) && rect_is(s, ox, oy, 12, 12, blue);
    };
    ASSERT_TRUE(wait([&](const Shot& s) { return shows(s, 90, 60, false, false); })) << "the picture as stored";
    key_tap(server, XK_r);
    EXPECT_TRUE(wait([&](const Shot& s) { return shows(s, 60, 90, true, false); })) << "turned right: the corner at the top right";
    key_tap(server, XK_h);
    EXPECT_TRUE(wait([&](const Shot& s) { return shows(s, 60, 90, false, false); })) << "then mirrored: back at the top left";
    key_tap(server, XK_r);
    EXPECT_TRUE(wait([&](const Shot& s) { return shows(s, 90, 60, true, false); })) << "turned again";
}

// One white pixel on black: its readout ends 6 characters later than a black neighbour's
// (255,255,255 against 0,0,0), which tells the exact pixel the readout names.
TEST_F(Scenario, PixelReadoutFollowsThePointer) {
    Image image = solid_image(100, 80, 0, 0, 0, 255);
    set_pixel(&image, 30, 20, 255, 255, 255, 255);
    ASSERT_TRUE(write_png_file(picture_path("dot.png"), image));
    ASSERT_TRUE(start({arg(picture_path("dot.png"))}));
    ContentView view = centred_view(image);
    ASSERT_TRUE(wait_content(image, view));
    const int w = client_w();
    // Each move below changes the readout: wait for the change, then for the bar to settle.
    ASSERT_TRUE(stable());
    Shot previous;
    ASSERT_TRUE(capture_screen(server, box().x, box().y + 32, w, 24, &previous));
    auto readout_end = [&](int x, int y, Shot* row) {
        pointer_move_client(server, viewer.window, x, y);
        Shot now;
        int64_t deadline = now_ms() + 5000;
        while (capture_screen(server, box().x, box().y + 32, w, 24, &now) && now.pixels == previous.pixels &&
               now_ms() < deadline)
            pump_events(server, 20);
        int first = -1, last = -1;
        if (!stable() || !bright_columns(shot, 0, 32, w, 24, &first, &last)) return -1;
        capture_screen(server, box().x, box().y + 32, w, 24, &previous);
        if (row) *row = previous;
        return last;
    };
    int wx, wy, bx, by;
    ASSERT_TRUE(client_of_pixel(image, view, 30, 20, &wx, &wy));
    ASSERT_TRUE(client_of_pixel(image, view, 31, 21, &bx, &by));
    Shot white_row, again_row;
    int white = readout_end(wx, wy, &white_row);
    int black = readout_end(bx, by, nullptr);
    int outside = readout_end(50, 300, nullptr);  // grey, left of the picture
    int again = readout_end(wx, wy, &again_row);
    ASSERT_GT(white, 0);
    EXPECT_EQ(white - black, 6 * 7) << "30,20 | #ffffff | 255,255,255,255 against 31,21 | #000000 | 0,0,0,255";
    EXPECT_NEAR(black - outside, (27 - 3) * 7, 3) << "a 27-character readout against ---";
    EXPECT_EQ(again, white);
    EXPECT_TRUE(white_row.pixels == again_row.pixels) << "the same pixel reads the same";
}

TEST_F(Scenario, At144DpiTheInfoBarIs92PixelsHigh) {
    xserver_set_resources(server, "Xft.dpi:\t144\n");
    if (launch.windows) {
        ASSERT_TRUE(set_windows_system_dpi(144));
    }
    Image image = pattern_image(100, 80, false);
    ASSERT_TRUE(write_png_file(picture_path("p.png"), image));
    ASSERT_TRUE(start({arg(picture_path("p.png"))}));
    const BarSizes s = bar_sizes(150);
    ASSERT_EQ(s.info_h, 92);
    ASSERT_EQ(s.line, 2);
    ContentView view = centred_view(image, 150);
    ASSERT_TRUE(wait_content(image, view));
    ASSERT_TRUE(stable());
    const int w = client_w();
    EXPECT_TRUE(rect_is(shot, w - 8, 0, 8, 90, BAR)) << "bar background";
    EXPECT_TRUE(rect_is(shot, 0, 90, w, 2, BAR_LINE)) << "a 2-pixel bottom line";
    EXPECT_EQ(hex(shot.at(0, 92)), hex(GREY)) << "content from y = 92";
    int first, last;
    ASSERT_TRUE(bright_columns(shot, 0, 6, w, 36, &first, &last)) << "row 1 text";
}

}  // namespace
