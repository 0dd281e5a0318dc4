// The bar items. Each places itself by the cursor rule, draws, and advances the cursor by its
// width; the button's hover, pressed and click state come from the layout's pointer and
// left-button fields, read once per item.
#include "widgets.h"

#include "text.h"

namespace {

// Where an item of the given width goes, moving the cursor past it.
s64 place(BarLayout* layout, s64 width) {
    s64 x;
    if (layout->right_to_left) {
        x = layout->x + layout->w - width;
    } else {
        x = layout->x;
        layout->x += width;
    }
    layout->w -= width;
    return x;
}

s64 baseline(const BarLayout* layout) { return layout->y + layout->h / 2 + layout->half_px - layout->half_px / 2; }

}  // namespace

void bar_layout_scale(BarLayout* layout, s64 dpi_percent) {
    layout->font_px = (BASE_FONT_PX * dpi_percent + 50) / 100;
    layout->text_pad = (s64)((f64)layout->font_px * 0.4);
    layout->char_w = (s64)(0.5 * (f64)layout->font_px);
    layout->half_px = (s64)((f64)layout->font_px * 0.5);
    layout->bevel = (2 * dpi_percent + 50) / 100;
}

void bar_gap(BarLayout* layout, s64 n) {
    if (!layout->right_to_left) layout->x += n;
    layout->w -= n;
}

void bar_box(DrawTarget* target, BarLayout* layout, s64 chars, s64 height, Str text) {
    s64 cells = chars ? chars : text.len;
    s64 width = cells * layout->char_w + 2 * layout->text_pad;
    s64 x = place(layout, width);
    fill_rect(target, Rect{x, layout->y, width, height}, BOX_COLOR);
    draw_text(target, x + layout->text_pad, baseline(layout), layout->font_px, layout->font_px, WIDGET_TEXT_COLOR, text);
}

void bar_label(DrawTarget* target, BarLayout* layout, Str text) {
    s64 width = draw_text(nullptr, 0, 0, layout->font_px, layout->font_px, WIDGET_TEXT_COLOR, text).width;
    s64 x = place(layout, width);
    draw_text(target, x, baseline(layout), layout->font_px, layout->font_px, WIDGET_TEXT_COLOR, text);
}

// The face, edges and icon of a button at (x, y).
static void draw_button(DrawTarget* target, const BarLayout* layout, s64 x, s64 y, s64 bw, s64 bh, s64 inner_pad,
                        IconId icon, u32 face_colour, bool pressed, u32 icon_colour) {
    Rect face = {x, y, bw, bh};
    fill_rect(target, face, face_colour);
    if (pressed) draw_bevel(target, face, layout->bevel, BEVEL_DARK, BEVEL_LIGHT, BEVEL_DARK, BEVEL_LIGHT);
    else draw_bevel(target, face, layout->bevel, BEVEL_LIGHT, BEVEL_DARK, BEVEL_LIGHT, BEVEL_DARK);
    s64 mw = bw - 2 * inner_pad, mh = bh - 2 * inner_pad;
    if (const u8* mask = icon_mask(icon, mw, mh)) blend_mask(target, mask, mw, mh, x + inner_pad, y + inner_pad, icon_colour);
}

bool bar_button(DrawTarget* target, BarLayout* layout, s64 bw, s64 bh, s64 inner_pad, IconId icon) {
    s64 x = place(layout, bw), y = layout->y;
    bool hovered = x <= layout->pointer_x && layout->pointer_x < x + bw && y <= layout->pointer_y &&
                   layout->pointer_y < y + bh;
    bool pressed = hovered && layout->left_down;
    u32 face = pressed ? BUTTON_PRESSED_COLOR : hovered ? BUTTON_HOVER_COLOR : BUTTON_COLOR;
    draw_button(target, layout, x, y, bw, bh, inner_pad, icon, face, pressed, 0xFFFFFFFF);
    return hovered && layout->left_released;
}

void bar_button_off(DrawTarget* target, BarLayout* layout, s64 bw, s64 bh, s64 inner_pad, IconId icon) {
    s64 x = place(layout, bw);
    draw_button(target, layout, x, layout->y, bw, bh, inner_pad, icon, BUTTON_COLOR, false, BUTTON_OFF_ICON_COLOR);
}
