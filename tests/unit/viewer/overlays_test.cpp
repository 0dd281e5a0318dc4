// The key reference fits the area it is drawn in: in one column at the bars' text size when it
// can, in columns side by side, then in smaller text, and in the smallest windows one column
// that the wheel scrolls; every row drawn lies inside the area. The references are also
// written out as PNGs.
#include <gtest/gtest.h>

#include <string>

#include "scene.h"
#include "viewer/bars.h"
#include "viewer/overlays.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

namespace {

constexpr u32 UNTOUCHED = 0xFF010203;

struct KeyReference : Scene {
    void TearDown() override {
        view_help_set(false);
        Scene::TearDown();
    }
    // Whether some pixel of the text line with this baseline, from x on, is drawn (the text is
    // white on the darker panel).
    bool line_drawn(s64 x, s64 baseline, s64 size) {
        for (s64 y = baseline - size; y <= baseline; ++y)
            for (s64 dx = 0; dx < 3 * size; ++dx) {
                if (y < 0 || y >= canvas->target.height || x + dx < 0 || x + dx >= canvas->target.width) continue;
                if (((canvas->at(x + dx, y) >> 16) & 0xFF) > 0xC0) return true;
            }
        return false;
    }
};

// Each window the content area of a window of that size (below its info bar), at its DPI.
TEST_F(KeyReference, FitsTheWindowByColumnsSmallerTextOrScrolling) {
    struct Case {
        const char* name;
        s32 dpi;
        s64 w, h;      // the window
        s64 columns;   // expected
        bool smaller;  // a text size below the bars'
        bool scrolls;
        const char* png;
    } cases[] = {
        {"the picture of the README", 100, 840, 660, 1, false, false, "viewer_keys_100_840.png"},
        {"the default window at 192 DPI", 200, 2000, 1400, 1, false, false, nullptr},
        {"wide and low: columns", 100, 1600, 320, 3, false, false, "viewer_keys_100_1600x320.png"},
        {"two columns", 100, 1300, 450, 2, false, false, nullptr},
        {"at 192 DPI in a window of 1000 x 700: smaller text", 200, 1000, 700, 1, true, false, "viewer_keys_200_1000.png"},
        {"the smallest window: it scrolls", 100, 300, 200, 1, true, true, "viewer_keys_100_300.png"},
        {"the smallest window at 192 DPI", 200, 300, 200, 1, true, true, nullptr},
        {"the smallest window in units of 192 DPI", 200, 600, 400, 1, true, true, nullptr},
        {"narrow and tall: every row, cut at the right", 100, 250, 900, 1, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_window(c.w, c.h, c.dpi, UNTOUCHED);
        const s64 ih = info_bar_height(c.dpi);
        const Rect area = {0, ih, c.w, c.h - ih};
        view_help_set(true);
        HelpLayout l = help_layout(area, c.dpi, 0);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.size < dpi_size(BASE_FONT_PX, c.dpi), c.smaller) << l.size;
        EXPECT_GE(l.size, dpi_size(HELP_LEAST_FONT_PX, c.dpi) < 10 ? 10 : dpi_size(HELP_LEAST_FONT_PX, c.dpi));
        EXPECT_EQ(l.scrolls, c.scrolls);
        EXPECT_EQ(l.shown == help_row_count, !c.scrolls);
        EXPECT_GE(l.columns * l.per_column, l.shown);
        // The panel lies inside the area, and each row shown is drawn in it.
        EXPECT_GE(l.panel.y, area.y);
        EXPECT_LE(l.panel.y + l.panel.h, area.y + area.h);
        if (!c.scrolls) {
            EXPECT_GE(l.panel.x, area.x);
            EXPECT_LE(l.panel.x + l.panel.w, area.x + area.w);
        }
        draw_overlays(target(), area, c.dpi);
        for (s64 y = 0; y < ih; ++y) ASSERT_EQ(canvas->at(c.w / 2, y), UNTOUCHED) << "nothing above the area, row " << y;
        s64 top = l.panel.y + l.margin + l.size;
        for (s64 k = 0; k < l.shown; ++k) {
            s64 baseline = top + (k % l.per_column + 1) * l.line_h;
            EXPECT_LE(baseline, area.y + area.h) << "row " << k;
            EXPECT_TRUE(line_drawn(l.key_x[k / l.per_column], baseline, l.size)) << "input of row " << k;
            EXPECT_TRUE(line_drawn(l.action_x[k / l.per_column], baseline, l.size)) << "action of row " << k;
        }
        if (c.png) save_png(c.png);
        view_help_set(false);
    }
}

// Too large for the area, the reference scrolls by whole rows within its table: the wheel moves
// it (and it draws what it shows), never past either end; shown anew it starts at the top. All
// of it in view, there is nothing to scroll, and the wheel is left to hide it.
TEST_F(KeyReference, TheWheelScrollsItOnlyWhileItDoesNotFit) {
    open_window(300, 200, 100, UNTOUCHED);
    const Rect area = {0, 61, 300, 139};
    view_help_set(true);
    EXPECT_FALSE(view_help_scroll(3)) << "not drawn yet: nothing known to scroll";
    draw_overlays(target(), area, 100);
    HelpLayout top = help_layout(area, 100, 0);
    ASSERT_TRUE(top.scrolls);
    const s64 most = help_row_count - top.shown;
    ASSERT_GT(most, 3);
    struct Step {
        s64 rows, first;
    } steps[] = {{3, 3}, {3, 6}, {-4, 2}, {-3, 0}, {1000, most}, {1, most}, {-1000, 0}};
    for (const Step& s : steps) {
        redraw_flags = 0;
        s64 before = view_help_first;
        EXPECT_TRUE(view_help_scroll(s.rows)) << s.rows;
        EXPECT_EQ(view_help_first, s.first) << s.rows;
        EXPECT_EQ((redraw_flags & REDRAW_IMAGE) != 0, s.first != before) << s.rows;
        draw_overlays(target(), area, 100);
        HelpLayout l = help_layout(area, 100, view_help_first);
        EXPECT_EQ(l.first, s.first);
        // The thumb moves down the track with the rows.
        EXPECT_EQ(l.thumb.y - l.track.y, l.track.h * s.first / help_row_count) << s.rows;
        EXPECT_EQ(canvas->at(l.thumb.x, l.thumb.y + l.thumb.h / 2), PLAYHEAD_COLOR) << s.rows;
    }
    view_help_set(false);
    view_help_set(true);
    EXPECT_EQ(view_help_first, 0);

    const Rect large = {0, 61, 840, 599};
    draw_overlays(target(), large, 100);
    EXPECT_FALSE(help_layout(large, 100, 0).scrolls);
    EXPECT_FALSE(view_help_scroll(3));
    EXPECT_EQ(view_help_first, 0);
}

}  // namespace
