// view_update: the steps of a pass over the backbuffer. Takes catalogue_lock for all drawing,
// so the loader cannot replace the catalogue or a picture under it. Never resets the frame
// arena, never presents.
#include "viewer/view_update.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "viewer/animation.h"
#include "viewer/bars.h"
#include "viewer/compose.h"
#include "viewer/overlays.h"
#include "viewer/view_state.h"

ViewResult view_update(DrawTarget* target, Arena* frame_arena, s32 frame_delta_us) {
    ViewResult result = {false, {CMD_NONE, false}};
    if (redraw_flags.load() == 0 && !view_animating()) return result;
    DrawTarget none = {};
    if (!target) target = &none;
    s64 dpi = view_input.dpi_percent;
    {
        MutexScope lock(&catalogue_lock);
        // The picture on show, and the file asked for, which the info bar names while its
        // picture is still to come.
        FileEntry* file = shown_file.load();
        const FileEntry* named = current_file.load();
        if (!file && !named) {
            // Drawn once for each request: the empty view changes only with the window.
            redraw_flags.fetch_and((u8)~REDRAW_ALL);
            draw_empty_view(target, dpi);
            draw_overlays(target, Rect{0, 0, target->width, target->height}, dpi);
        } else {
            animation_update(file, frame_delta_us, view_input.left_down);
            // Bars beside the picture come first; bars over it (fullscreen) after it, and again
            // whenever the picture was drawn under them.
            const u8 over = view_state.overlay_bars;
            constexpr u8 BARS = REDRAW_INFO_BAR | REDRAW_FRAME_BAR;
            if (!over && (redraw_flags.load() & BARS)) result.command = draw_bars(target, file, named, frame_arena);
            u8 before = redraw_flags.fetch_and((u8) ~(REDRAW_IMAGE | REDRAW_FRAME));
            if (before & (REDRAW_IMAGE | REDRAW_FRAME)) {
                compose_image(target, file);
                draw_failure_message(target, file, view_state.content, dpi);
                draw_overlays(target, view_state.content, dpi);
                if (over & OVERLAY_INFO_BAR) redraw_flags |= REDRAW_INFO_BAR;
                if (over & OVERLAY_FRAME_BAR) redraw_flags |= REDRAW_FRAME_BAR;
            }
            if (over && (redraw_flags.load() & BARS)) result.command = draw_bars(target, file, named, frame_arena);
        }
    }
    result.drew = target->pixels != nullptr;
    return result;
}
