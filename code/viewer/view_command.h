// The commands of the viewer, whatever gives them: a key, the wheel or a button of the bars.
// The bars return the one clicked; the shell applies every command after the drawing, those
// of the view through view_command_apply and the rest (files, the file manager) itself.
#pragma once
#include "catalogue/file_entry.h"

enum ViewCommandKind : u8 {
    CMD_NONE = 0,
    CMD_ZOOM_IN,         // one step up; at the pointer when anchored
    CMD_ZOOM_OUT,        // one step down; at the pointer when anchored
    CMD_ZOOM_FIT,
    CMD_ZOOM_ONE,        // 1:1, not anchored
    CMD_CENTER,
    CMD_SWAP_CHECKER,
    CMD_PLAY_PAUSE,
    CMD_FRAME_PREVIOUS,  // an animation's frames; nothing on a still picture
    CMD_FRAME_NEXT,
    CMD_SLOWER,
    CMD_FASTER,
    CMD_HELP,            // shows the key reference, or hides it
    CMD_TURN_RIGHT,      // the picture a quarter turn clockwise, as shown
    CMD_TURN_LEFT,       // counter-clockwise
    CMD_MIRROR_ACROSS,   // left to right
    CMD_MIRROR_DOWN,     // top to bottom
    // Outside the view: the shell applies these.
    CMD_FILE_PREVIOUS,
    CMD_FILE_NEXT,
    CMD_FILE_FIRST,      // the first and the last file of the list
    CMD_FILE_LAST,
    CMD_SHOW_IN_FOLDER,
    CMD_TRASH,           // the current file to the trash, the next picture shown
    CMD_UNDO_TRASH,      // the file trashed last back, while its notice shows
    CMD_COPY_PICTURE,    // the current frame onto the clipboard
    CMD_COPY_PATH,       // the current file's full path onto the clipboard
    CMD_FULLSCREEN,      // the window over its whole monitor, or back
    CMD_ESCAPE,          // out of fullscreen; a window that is not fullscreen closes
    CMD_CLOSE,           // the window closes, its state saved
};

struct ViewCommand {
    ViewCommandKind kind;
    bool anchored;  // a zoom keeps the picture point under the pointer in place
};

// Applies a command of the view to file (the current one, or null): zoom, fit, centre, the
// checkerboard and playback. False, with nothing done, for a command the view does not own.
bool view_command_apply(const ViewCommand& command, FileEntry* file);
