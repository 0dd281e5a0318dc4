// The immediate-mode items the bars are built from: a label box, a plain label and an icon
// button that reports a click, placed left to right or right to left by a moving cursor.
// They draw and decide in one call and keep no state of their own (icon masks aside).
#pragma once
#include "foundation/str.h"
#include "icons.h"
#include "primitives.h"

constexpr u32 BOX_COLOR = 0xFF444444;
constexpr u32 BUTTON_COLOR = 0xFF6F6F6F;
constexpr u32 BUTTON_HOVER_COLOR = 0xFF888888;
constexpr u32 BUTTON_PRESSED_COLOR = 0xFF606060;
constexpr u32 BEVEL_LIGHT = 0xFFA2A2A2;
constexpr u32 BEVEL_DARK = 0xFF404040;
constexpr u32 WIDGET_TEXT_COLOR = 0xFFFFFFFF;
constexpr u32 BUTTON_OFF_ICON_COLOR = 0xFF9A9A9A;  // the icon of a button that cannot act now

// Shared by the items of one bar drawing. The bar code fills it; the items read it and move
// the cursor (x, y, w, h: the free space of the current row, h its height).
struct BarLayout {
    s64 text_pad, char_w, half_px, font_px, bevel;
    s64 pointer_x, pointer_y;  // client coordinates
    bool right_to_left;
    // The left mouse button in this pass: held now, and released since the pass began.
    bool left_down, left_released;
    s64 x, y, w, h;
};

// font_px, text_pad, char_w, half_px and bevel for a DPI percentage (100 at 96 DPI).
void bar_layout_scale(BarLayout* layout, s64 dpi_percent);
// Gap n between two items: x moves right by n unless right_to_left; w shrinks by n.
void bar_gap(BarLayout* layout, s64 n);

// A BOX_COLOR box of (chars, or the text's byte length when chars is 0) character cells plus
// the padding on both sides, the text inside it (not clipped to the box).
void bar_box(DrawTarget* target, BarLayout* layout, s64 chars, s64 height, Str text);
// The text alone, as wide as it measures.
void bar_label(DrawTarget* target, BarLayout* layout, Str text);
// A bevelled button of bw x bh with the icon inset by inner_pad; true when the left button
// was released over it in this pass.
bool bar_button(DrawTarget* target, BarLayout* layout, s64 bw, s64 bh, s64 inner_pad, IconId icon);
// The same button while it cannot act: the plain raised face whatever the pointer does, the
// icon in BUTTON_OFF_ICON_COLOR; never clicked.
void bar_button_off(DrawTarget* target, BarLayout* layout, s64 bw, s64 bh, s64 inner_pad, IconId icon);
