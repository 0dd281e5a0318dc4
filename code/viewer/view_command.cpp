// view_command_apply: the view's own commands on the view operations and playback controls.
// Main thread; sets redraw bits through the operations it calls, draws nothing.
#include "viewer/view_command.h"
#include "viewer/animation.h"
#include "viewer/orientation.h"
#include "viewer/overlays.h"
#include "viewer/view_state.h"

// Routes a view command to the operation that carries it out; only the checkerboard swap is done
// in place. True means the command belongs to the view, not that anything changed: with a null
// file the zoom, fit, centre and turn operations return at once, and the result is still true.
bool view_command_apply(const ViewCommand& command, FileEntry* file) {
    switch (command.kind) {
    case CMD_ZOOM_IN: zoom_in_step(file, command.anchored); return true;
    case CMD_ZOOM_OUT: zoom_out_step(file, command.anchored); return true;
    case CMD_ZOOM_FIT: zoom_to_fit(file); return true;
    // Ends the fitted view, so refit_if_fitted leaves this zoom alone until the next fit.
    case CMD_ZOOM_ONE: set_zoom(file, 1.0, false); return true;
    case CMD_CENTER: center_view(file); return true;
    case CMD_SWAP_CHECKER: {
        u32 a = view_state.checker_a;
        view_state.checker_a = view_state.checker_b;
        view_state.checker_b = a;
        // The swap calls no view operation that would set this bit, so it is set here.
        redraw_flags |= REDRAW_IMAGE;
        return true;
    }
    case CMD_PLAY_PAUSE: animation_toggle_playing(); return true;
    case CMD_FRAME_PREVIOUS: animation_previous_frame(file); return true;
    case CMD_FRAME_NEXT: animation_next_frame(file); return true;
    case CMD_TURN_RIGHT: orient_view(file, ORIENT_TURN_RIGHT); return true;
    case CMD_TURN_LEFT: orient_view(file, ORIENT_TURN_LEFT); return true;
    case CMD_MIRROR_ACROSS: orient_view(file, ORIENT_MIRROR_ACROSS); return true;
    case CMD_MIRROR_DOWN: orient_view(file, ORIENT_MIRROR_DOWN); return true;
    case CMD_SLOWER: animation_slower(); return true;
    case CMD_FASTER: animation_faster(); return true;
    case CMD_HELP: view_help_set(!view_help_shown); return true;
    // CMD_NONE and the shell's commands end here, with no state touched.
    default: return false;
    }
}
