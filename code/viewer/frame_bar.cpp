// The frame bar of an animation: play/pause, previous/next frame and the zero-padded counter
// from the left; faster, slower and the speed from the right; the timeline in between, one
// segment per frame as wide as its share of the total delay, with separators, the outline of
// the segment under the pointer and the playhead. Scrubbing starts here and ends in view_update.
#include "viewer/animation.h"
#include "viewer/bar_texts.h"
#include "viewer/bars.h"
#include "viewer/compose.h"

ViewCommand draw_frame_bar(DrawTarget* target, const FileEntry* file, Arena* arena, const BarInput& input, s64 dpi) {
    const Rect bar = view_state.frame_bar;
    const BarSizes s = bar_sizes(dpi);
    ViewCommand clicked = {CMD_NONE, false};
    fill_rect(target, bar, BAR_COLOR);
    fill_rect(target, Rect{bar.x, bar.y + bar.h - s.line, bar.w, s.line}, BAR_LINE_COLOR);
    if (!file || file->frame_count < 2 || !file->frames) return clicked;
    const s64 n = file->frame_count;
    const Frame* frames = file->frames;

    BarLayout row = bar_row(input, dpi, bar.x + s.pad, bar.y + s.pad, bar.w - s.pad, s.row);
    bar_command_button(target, &row, s, view_state.playing ? ICON_PAUSE : ICON_PLAY, CMD_PLAY_PAUSE, &clicked);
    bar_gap(&row, s.pad);
    bar_command_button(target, &row, s, ICON_PREVIOUS, CMD_FRAME_PREVIOUS, &clicked);
    bar_command_button(target, &row, s, ICON_NEXT, CMD_FRAME_NEXT, &clicked);
    s64 digits = 1;
    for (s64 v = n; v >= 10; v /= 10) ++digits;
    bar_box(target, &row, 2 * digits + 1, s.row, bar_counter_text(arena, view_state.current_frame + 1, n));
    row.x += s.gap6;

    // From the right, leaving a right margin of pad.
    row.right_to_left = true;
    row.w -= s.gap6 + s.pad;
    bar_command_button(target, &row, s, ICON_FASTER, CMD_FASTER, &clicked);
    bar_command_button(target, &row, s, ICON_SLOWER, CMD_SLOWER, &clicked);
    bar_box(target, &row, 0, s.row, arena ? arena_printf(arena, "%.2fx", view_state.speed) : Str{});
    row.right_to_left = false;
    row.w -= s.gap6;

    // The timeline takes what is left. The pointer is over it anywhere in the bar's height.
    const s64 x0 = row.x, w0 = row.w;
    const s64 px = input.pointer_x, py = input.pointer_y;
    const bool hovered = x0 <= px && px < x0 + w0 && bar.y <= py && py < bar.y + bar.h;
    if (hovered && input.left_pressed) view_state.scrubbing = true;

    const s64 bevel = row.bevel;
    const Rect track = {x0, row.y + s.gap6, w0, s.row - 2 * s.gap6};
    fill_rect(target, track, TRACK_COLOR);
    fill_rect(target, Rect{track.x, track.y, track.w, bevel}, TRACK_BORDER_COLOR);
    fill_rect(target, Rect{track.x, track.y + track.h - bevel, track.w, bevel}, TRACK_BORDER_COLOR);
    fill_rect(target, Rect{track.x, track.y + bevel, bevel, track.h - 2 * bevel}, TRACK_BORDER_COLOR);
    fill_rect(target, Rect{track.x + track.w - bevel, track.y + bevel, bevel, track.h - 2 * bevel}, TRACK_BORDER_COLOR);
    const s64 ix = track.x + bevel, iy = track.y + bevel, iw = track.w - 2 * bevel, ih = track.h - 2 * bevel;
    if (iw <= 0) return clicked;

    // The frame under the pointer is chosen before the segments are drawn, so that they show it.
    if (view_state.scrubbing) animation_scrub(file, px, ix, iw);

    const Timeline timeline = timeline_make(file, ix, iw);
    bool have_head = false;
    s64 head_x = 0, sum = 0, start = 0;
    for (s64 k = 0; k < n; ++k) {
        sum += frames[k].delay;
        const s64 end = timeline_edge(timeline, sum);
        const s64 sx = ix + start, sw = end - start;
        if (k == view_state.current_frame) {
            fill_rect(target, Rect{sx, iy, sw, ih}, CURRENT_SEGMENT_COLOR);
            const s64 d = frames[k].delay;
            f32 head = d > 0 ? (f32)view_state.frame_time_us / (f32)d * (f32)sw + (f32)sx : (f32)sx;
            head_x = compose_trunc(head);
            have_head = true;
        }
        if (k < n - 1) fill_rect(target, Rect{ix + end - bevel / 2, iy, bevel, ih}, SEPARATOR_COLOR);
        if (hovered && sx <= px && px < sx + sw) {
            if (sw <= 2 || ih <= 2) {
                fill_rect_blend(target, Rect{sx, iy, sw, ih}, HOVER_OUTLINE_COLOR);
            } else {
                fill_rect_blend(target, Rect{sx, iy, sw, 1}, HOVER_OUTLINE_COLOR);
                fill_rect_blend(target, Rect{sx, iy + ih - 1, sw, 1}, HOVER_OUTLINE_COLOR);
                fill_rect_blend(target, Rect{sx, iy + 1, 1, ih - 2}, HOVER_OUTLINE_COLOR);
                fill_rect_blend(target, Rect{sx + sw - 1, iy + 1, 1, ih - 2}, HOVER_OUTLINE_COLOR);
            }
        }
        start = end;
    }
    if (have_head) fill_rect(target, Rect{head_x, iy, bevel, ih}, PLAYHEAD_COLOR);
    return clicked;
}
