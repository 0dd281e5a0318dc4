// View maths: layout at two DPI settings, zoom steps, fitting, zoom anchored at the pointer,
// pan limits and the pan drag, with the redraw bits and loader wakes each one asks for.
#include <gtest/gtest.h>

#include <math.h>

#include "catalogue/loader.h"
#include "viewer/view_state.h"

namespace {

// The loader's wakes since the count was last taken (no loader thread runs here: a wake is only
// counted).
u64 wakes_from = 0;
int wakes_since() { return (int)(loader_sleep.wake_count.load() - wakes_from); }

struct View : testing::Test {
    ViewInput& window = view_input;
    FileEntry file = {};

    void SetUp() override {
        view_state = VIEW_STATE_INITIAL;
        redraw_flags = 0;
        wakes_from = loader_sleep.wake_count.load();
        view_input = VIEW_INPUT_NONE;
        window.client_w = 1000;
        window.client_h = 600;
        window.dpi_percent = 100;
        file.zoom = 1.0;
        file.frame_count = 1;
    }
    void TearDown() override { view_input = VIEW_INPUT_NONE; }
    void picture(s64 w, s64 h, f64 zoom, f32 cx, f32 cy) {
        file.width = w;
        file.height = h;
        file.zoom = zoom;
        file.view_center[0] = cx;
        file.view_center[1] = cy;
    }
    // The pointer at a client position, as the shell hands it over.
    void pointer_at(s64 x, s64 y) {
        view_input.pointer_known = true;
        view_input.pointer_x = x;
        view_input.pointer_y = y;
    }
};

bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST_F(View, LayoutAtOneHundredAndOneHundredFiftyPercent) {
    struct Case { s64 w, h; s32 dpi; s64 frames; Rect info, frame, content; } cases[] = {
        {1000, 600, 100, 1, {0, 0, 1000, 61}, {0, 61, 0, 0}, {0, 61, 1000, 539}},
        {1000, 600, 100, 12, {0, 0, 1000, 61}, {0, 61, 1000, 33}, {0, 94, 1000, 506}},
        {1000, 600, 150, 1, {0, 0, 1000, 92}, {0, 92, 0, 0}, {0, 92, 1000, 508}},
        {1000, 600, 150, 2, {0, 0, 1000, 92}, {0, 92, 1000, 50}, {0, 142, 1000, 458}},
        // A file that is not decoded yet (frame count 0) has no frame bar.
        {1000, 600, 100, 0, {0, 0, 1000, 61}, {0, 61, 0, 0}, {0, 61, 1000, 539}},
        // A very low window: content has no height left, and that is kept as it is.
        {640, 80, 100, 2, {0, 0, 640, 61}, {0, 61, 640, 33}, {0, 94, 640, -14}},
    };
    for (const Case& c : cases) {
        window.client_w = c.w;
        window.client_h = c.h;
        window.dpi_percent = c.dpi;
        file.frame_count = c.frames;
        redraw_flags = 0;
        layout_view(&file);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.dpi << "%, " << c.frames << " frames");
        EXPECT_TRUE(same(view_state.info_bar, c.info));
        EXPECT_TRUE(same(view_state.frame_bar, c.frame));
        EXPECT_TRUE(same(view_state.content, c.content));
        EXPECT_EQ(redraw_flags.load(), REDRAW_ALL);
    }
}

TEST_F(View, LayoutWithoutAFileHasNoFrameBar) {
    layout_view(nullptr);
    EXPECT_TRUE(same(view_state.frame_bar, Rect{0, 61, 0, 0}));
    EXPECT_TRUE(same(view_state.content, Rect{0, 61, 1000, 539}));
}

TEST_F(View, ZoomStepsMoveToTheNeighbouringStepOrStayAtTheEnds) {
    struct Case { f64 from; bool in; f64 to; } cases[] = {
        {0.7, true, 1.0},         {1.0, true, 2.0},          {8192, true, 8192},
        {1.0, false, 2.0 / 3.0},  {1.0 / 8192, false, 1.0 / 8192}, {0.3, false, 0.25},
        {2.0 / 3.0, true, 1.0},   {2.0 / 3.0, false, 0.5},   {1.5, true, 2.0},
        {1.5, false, 1.0},        {9000, false, 8192},       {1e-9, true, 1.0 / 8192},
    };
    for (const Case& c : cases) {
        picture(100, 100, c.from, 50, 50);
        redraw_flags = 0;
        wakes_from = loader_sleep.wake_count.load();
        if (c.in)
            zoom_in_step(&file, false);
        else
            zoom_out_step(&file, false);
        bool moved = c.to != c.from;
        SCOPED_TRACE(testing::Message() << (c.in ? "in from " : "out from ") << c.from);
        EXPECT_EQ(file.zoom, c.to);
        EXPECT_EQ(redraw_flags.load(), moved ? REDRAW_INFO_BAR | REDRAW_IMAGE : 0);
        EXPECT_EQ(wakes_since(), moved ? 1 : 0);
        // Keys zoom about the centre of content: the centre point stays.
        EXPECT_EQ(file.view_center[0], 50.0f);
        EXPECT_EQ(file.view_center[1], 50.0f);
    }
}

TEST_F(View, ZoomStepsWalkTheWholeTableBothWays) {
    picture(100, 100, 1.0 / 8192, 50, 50);
    for (s64 i = 1; i < ARRAY_COUNT(zoom_steps); ++i) {
        zoom_in_step(&file, false);
        ASSERT_EQ(file.zoom, zoom_steps[i]) << i;
    }
    for (s64 i = ARRAY_COUNT(zoom_steps) - 2; i >= 0; --i) {
        zoom_out_step(&file, false);
        ASSERT_EQ(file.zoom, zoom_steps[i]) << i;
    }
}

TEST_F(View, FitIsTheLargestZoomNotAboveOneAtWhichThePictureFits) {
    struct Case { s64 pw, ph, cw, ch; f64 zoom; f32 cx, cy; } cases[] = {
        {4000, 3000, 1000, 539, 539.0 / 3000, 2000, 1500},  // the height decides
        {6000, 4000, 1280, 800, 0.2, 3000, 2000},          // wide: 1200 x 800
        {1000, 8000, 1280, 850, 850.0 / 8000, 500, 4000},  // tall
        {1100, 700, 1000, 640, 1000.0 / 1100, 550, 350},   // fills the width
        {100, 100, 800, 539, 1.0, 50, 50},                 // never enlarged
        {1000, 539, 1000, 539, 1.0, 500, 269},             // exactly fitting
        {1001, 539, 1000, 539, 1000.0 / 1001, 500, 269},
        {100000000, 1, 5, 539, 1.0 / 8192, 50000000, 0},   // held at the smallest zoom
        {0, 0, 1000, 539, 1.0, -1, -1},                    // a failed decode has no picture
        {4000, 3000, 1000, 0, 1.0, 2000, 1500},            // no content height: nothing can fit
        {4000, 3000, -5, 539, 1.0, 2000, 1500},
    };
    for (const Case& c : cases) {
        picture(c.pw, c.ph, 3.0, 7, 7);
        view_state.content = Rect{0, 61, c.cw, c.ch};
        redraw_flags = 0;
        wakes_from = loader_sleep.wake_count.load();
        zoom_to_fit(&file);
        SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " into " << c.cw << "x" << c.ch);
        EXPECT_EQ(file.zoom, c.zoom);
        EXPECT_EQ(file.view_center[0], c.cx);
        EXPECT_EQ(file.view_center[1], c.cy);
        EXPECT_TRUE(view_state.fitted);
        EXPECT_EQ(redraw_flags.load(), REDRAW_INFO_BAR | REDRAW_IMAGE);
        EXPECT_GE(wakes_since(), 1);  // the loader may have a scaled picture to make for the new zoom
    }
}

// Fitted, the view follows the content area; a zoom or a pan by the user ends that, and the
// steps go on from the fitted zoom to the ones beside it.
TEST_F(View, TheFitFollowsTheContentAreaUntilTheUserZoomsOrPans) {
    picture(6000, 4000, 1.0, 0, 0);
    view_state.content = Rect{0, 61, 1280, 800};
    zoom_to_fit(&file);
    EXPECT_EQ(file.zoom, 0.2);
    view_state.content = Rect{0, 61, 1920, 1000};  // the window grew
    refit_if_fitted(&file);
    EXPECT_EQ(file.zoom, 0.25);
    drag_pan(&file, DRAG_START, 100, 100);
    drag_pan(&file, DRAG_END, 100, 100);  // a click
    EXPECT_TRUE(view_state.fitted);
    view_state.content = Rect{0, 61, 1280, 800};
    refit_if_fitted(&file);
    EXPECT_EQ(file.zoom, 0.2);
    zoom_in_step(&file, false);
    EXPECT_EQ(file.zoom, 0.25) << "the step above the fit";
    EXPECT_FALSE(view_state.fitted);
    view_state.content = Rect{0, 61, 600, 400};
    refit_if_fitted(&file);
    EXPECT_EQ(file.zoom, 0.25) << "no longer fitted: the zoom stays";
    zoom_to_fit(&file);
    EXPECT_EQ(file.zoom, 0.1);
    zoom_out_step(&file, false);
    EXPECT_EQ(file.zoom, 1.0 / 12) << "the step below the fit";
    struct { const char* what; void (*act)(FileEntry*); } ends[] = {
        {"a pan", [](FileEntry* f) { drag_pan(f, DRAG_START, 10, 10); drag_pan(f, DRAG_MOVE, 30, 10); }},
        {"centring", [](FileEntry* f) { center_view(f); }},
        {"a zoom", [](FileEntry* f) { set_zoom(f, 0.5, false); }},
    };
    for (const auto& end : ends) {
        zoom_to_fit(&file);
        end.act(&file);
        EXPECT_FALSE(view_state.fitted) << end.what;
    }
}

TEST_F(View, AnchoredZoomKeepsThePicturePointUnderThePointer) {
    view_state.content = Rect{0, 61, 1000, 539};
    // Pointer at client (800, 200): 300 right of the centre column, trunc(139 - 269.5) = -130 up.
    picture(4000, 3000, 0.25, 2000, 1500);
    pointer_at(800, 200);
    zoom_in_step(&file, true);
    EXPECT_EQ(file.zoom, 1.0 / 3);
    // Under the pointer was (2000 + 300 * 4, 1500 - 130 * 4) = (3200, 980); at 1/3 the centre
    // must sit 900 and 390 picture pixels away from it.
    EXPECT_FLOAT_EQ(file.view_center[0], 2300);
    EXPECT_FLOAT_EQ(file.view_center[1], 1370);

    struct Pointer { s64 x, y; } pointers[] = {{500, 330}, {10, 70}, {999, 599}, {640, 300}, {123, 456}};
    for (const Pointer& p : pointers) {
        picture(4000, 3000, 1.0, 2000, 1500);
        pointer_at(p.x, p.y);
        f64 dx = trunc((f64)p.x - 500.0), dy = trunc((f64)(p.y - 61) - 269.5);
        f64 under_x = 2000 + dx, under_y = 1500 + dy;
        // Wheel in three notches and out four: the same picture point stays under the pointer.
        for (int notch = 0; notch < 7; ++notch) {
            if (notch < 3)
                zoom_in_step(&file, true);
            else
                zoom_out_step(&file, true);
            SCOPED_TRACE(testing::Message() << "pointer " << p.x << "," << p.y << " zoom " << file.zoom);
            EXPECT_NEAR(file.view_center[0] + dx / file.zoom, under_x, 0.01);
            EXPECT_NEAR(file.view_center[1] + dy / file.zoom, under_y, 0.01);
        }
        EXPECT_EQ(file.zoom, 2.0 / 3);
    }
}

TEST_F(View, AnchoredZoomNearTheEdgeIsHeldByThePanLimits) {
    view_state.content = Rect{0, 61, 1000, 539};
    picture(100, 100, 1.0, 99, 50);
    pointer_at(900, 330);  // 400 pixels right of the centre: far beyond the picture's edge
    zoom_out_step(&file, true);  // the centre would go to 99 + 400 - 600 = -101
    EXPECT_EQ(file.view_center[0], -1.0f);
    EXPECT_EQ(file.view_center[1], 50.0f);
}

TEST_F(View, SetZoomRefusesZoomsThatAreNotPositive) {
    picture(100, 100, 0.5, 50, 50);
    for (f64 bad : {0.0, -2.0, (f64)NAN, (f64)INFINITY}) {
        set_zoom(&file, bad, true);
        EXPECT_EQ(file.zoom, 0.5) << bad;
    }
    EXPECT_EQ(wakes_since(), 0);
    EXPECT_EQ(redraw_flags.load(), 0);
}

TEST_F(View, ViewOperationsWithoutAFileDoNothing) {
    zoom_in_step(nullptr, true);
    zoom_out_step(nullptr, false);
    zoom_to_fit(nullptr);
    center_view(nullptr);
    set_zoom(nullptr, 2.0, false);
    drag_pan(nullptr, DRAG_START, 5, 5);
    drag_pan(nullptr, DRAG_MOVE, 50, 50);
    drag_pan(nullptr, DRAG_END, 50, 50);
    EXPECT_EQ(redraw_flags.load(), 0);
    EXPECT_EQ(wakes_since(), 0);
}

TEST_F(View, CentreAndClampKeepTheCentreInsideThePanLimits) {
    picture(10, 10, 2.0, 0, 0);
    center_view(&file);
    EXPECT_EQ(file.view_center[0], 5.0f);
    EXPECT_EQ(redraw_flags.load(), REDRAW_INFO_BAR | REDRAW_IMAGE);
    picture(7, 3, 1.0, 0, 0);
    center_view(&file);  // halves cut toward zero
    EXPECT_EQ(file.view_center[0], 3.0f);
    EXPECT_EQ(file.view_center[1], 1.0f);

    struct Case { s64 w, h; f32 x, y, cx, cy; } cases[] = {
        {10, 10, 4.5f, 3.25f, 4.5f, 3.25f}, {10, 10, -7, 100, -1, 9},  {10, 10, 9, -1, 9, -1},
        {10, 10, 9.5f, -1.5f, 9, -1},       {0, 0, 5, 5, -1, -1},      {10, 10, NAN, NAN, -1, -1},
        {10, 10, INFINITY, -INFINITY, 9, -1},
    };
    for (const Case& c : cases) {
        picture(c.w, c.h, 1.0, 0, 0);
        clamp_center(&file, c.x, c.y);
        EXPECT_EQ(file.view_center[0], c.cx) << c.x;
        EXPECT_EQ(file.view_center[1], c.cy) << c.y;
    }
}

TEST_F(View, PanDragMovesThePictureByThePointerDistanceAtAnyZoom) {
    struct Case { f64 zoom; s64 dx, dy; f32 cx, cy; } cases[] = {
        {1.0, 30, -20, 470, 320},   // dragging right moves the centre point left
        {2.0, 30, -20, 485, 310},
        {0.25, 30, -20, 380, 380},
        {1.0 / 3, 1, 0, 497, 300},
        {1.0, 5000, -5000, -1, 599},  // held by the pan limits
        {1.0, -5000, 5000, 799, -1},
    };
    for (const Case& c : cases) {
        picture(800, 600, c.zoom, 500, 300);
        redraw_flags = 0;
        drag_pan(&file, DRAG_START, 100, 100);
        EXPECT_EQ(redraw_flags.load(), 0);
        drag_pan(&file, DRAG_MOVE, 100 + c.dx / 2, 100 + c.dy / 2);
        EXPECT_EQ(redraw_flags.load(), REDRAW_INFO_BAR | REDRAW_IMAGE);
        drag_pan(&file, DRAG_END, 100 + c.dx, 100 + c.dy);  // the end is one last move
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " drag " << c.dx << "," << c.dy);
        EXPECT_FLOAT_EQ(file.view_center[0], c.cx);
        EXPECT_FLOAT_EQ(file.view_center[1], c.cy);
    }
}

TEST_F(View, PanDragOfTenByTenStaysWithinItsLimits) {
    picture(10, 10, 1.0, 5, 5);
    drag_pan(&file, DRAG_START, 0, 0);
    for (s64 step = -100; step <= 100; step += 7) {
        drag_pan(&file, DRAG_MOVE, step, -step);
        EXPECT_GE(file.view_center[0], -1.0f);
        EXPECT_LE(file.view_center[0], 9.0f);
        EXPECT_GE(file.view_center[1], -1.0f);
        EXPECT_LE(file.view_center[1], 9.0f);
    }
    drag_pan(&file, DRAG_MOVE, 0, 0);  // back to the start: the drag remembers where it began
    EXPECT_EQ(file.view_center[0], 5.0f);
    EXPECT_EQ(file.view_center[1], 5.0f);
}

}  // namespace
