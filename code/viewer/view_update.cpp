// view_update: the seven steps of a pass over the backbuffer of current_window. Takes
// catalogue_lock for all drawing, so the loader cannot replace the catalogue or a picture
// under it; presents after the lock is left. Never resets the frame arena.
#include "viewer/view_update.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "shell/input.h"
#include "shell/window_ops.h"
#include "viewer/animation.h"
#include "viewer/bars.h"
#include "viewer/compose.h"
#include "viewer/view_state.h"

void view_update(Arena* frame_arena, s32 frame_delta_us) {
    if (redraw_flags.load() == 0 && !view_animating()) return;
    AppWindow* window = current_window;
    DrawTarget target = {};
    if (window && window->bb_pixels) target = DrawTarget{window->bb_width, window->bb_height, window->bb_pixels};
    s64 dpi = window ? window->dpi_percent : 100;
    {
        MutexScope lock(&catalogue_lock);
        FileEntry* file = current_file.load();
        if (!file) {
            // Drawn once for each request: the empty view changes only with the window.
            redraw_flags.fetch_and((u8)~REDRAW_ALL);
            draw_empty_view(&target, dpi);
        } else {
            bool left_down = input_state && (input_state->keys[CODE_MOUSE_LEFT].key_flags & KEY_DOWN);
            animation_update(file, frame_delta_us, left_down);
            if (redraw_flags.load() & (REDRAW_INFO_BAR | REDRAW_FRAME_BAR)) draw_bars(&target, file, frame_arena);
            // A bar button may have switched to another file.
            file = current_file.load();
            u8 before = redraw_flags.fetch_and((u8) ~(REDRAW_IMAGE | REDRAW_FRAME));
            if ((before & (REDRAW_IMAGE | REDRAW_FRAME)) && file) {
                compose_image(&target, file);
                draw_failure_message(&target, file, view_state.content, dpi);
            }
        }
    }
    if (window) present_backbuffer(window);
}
