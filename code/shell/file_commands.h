// The commands that act on the current file outside the view: moving it to the trash (with the
// undo while its notice shows), copying its picture or its path to the clipboard, and the
// notice of a file manager that could not show it. Each tells what it did in a notice. Main thread, with catalogue_lock held (command_apply's caller).
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/os.h"

// The file trashed last, while it can still be put back.
struct TrashUndo {
    bool valid;
    u32 notice;          // the serial of the notice that reports the move
    u64 generation;      // folder_generation at the move: the entry is the open folder's
    // The entry's position in the catalogue: the folder watch may move the catalogue (and
    // re-point what it knows of) before the move is undone.
    s64 entry_index;
    char path[4096];     // where the file was, absolute
    OsTrashed trashed;
};
extern TrashUndo trash_undo;

// Moves the current file to the trash and shows the picture after it (the empty view after the
// last one). When it cannot be moved the file and the list stay as they are and the notice says
// why. Nothing while the folder is still being listed, nor while the current file's picture is
// still to come (the picture on show is another file's).
void trash_current_file(s64 now_us);
// Puts the file trashed last back and shows it, while the notice of its move still shows;
// nothing otherwise.
void undo_trash(s64 now_us);
// The frame on show as a picture (PNG with alpha, and the system's own form), or the current
// file's absolute path as text, onto the clipboard.
void copy_current_picture(s64 now_us);
void copy_current_path(s64 now_us);
// Says in a notice that the file manager could not show the file of this name (EV_NOT_SHOWN):
// "Could not show in the file manager: NAME" (in File Explorer on Windows).
void report_not_shown(Str name, s64 now_us);
