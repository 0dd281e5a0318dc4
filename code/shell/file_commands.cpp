// trash_current_file, undo_trash, the two copies and the notice of a file no file manager could
// show. The trash, the clipboard and the file manager are the OS seam's and the window back
// end's; here only what the catalogue and the view make of them.
#include "shell/file_commands.h"
#include <stdio.h>
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_remove.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "foundation/arena.h"
#include "foundation/str.h"
#include "shell/commands.h"
#include "shell/png_encode.h"
#include "shell/window_backend.h"
#include "viewer/compose.h"
#include "viewer/orientation.h"
#include "viewer/overlays.h"
#include "viewer/view_state.h"

TrashUndo trash_undo = {};

// "prefix" + text as a notice.
static u32 notice(const char* prefix, Str text, s64 now_us) {
    char line[NOTICE_TEXT_MAX + 1];
    s64 n = (s64)strlen(prefix);
    if (n > NOTICE_TEXT_MAX) n = NOTICE_TEXT_MAX;
    memcpy(line, prefix, (size_t)n);
    s64 room = NOTICE_TEXT_MAX - n;
    s64 take = text.data ? (text.len < room ? text.len : room) : 0;
    if (take) memcpy(line + n, text.data, (size_t)take);
    return view_notice_show(Str{n + take, line}, now_us, NOTICE_DURATION_US);
}

// "Moved to the Recycle Bin: ", "Could not move to the trash: ": verb, the system's name for its
// trash, then ": ".
struct TrashPrefix {
    char text[64];
};
static TrashPrefix trash_prefix(const char* verb) {
    TrashPrefix p;
    snprintf(p.text, sizeof p.text, "%s%s: ", verb, os_trash_words);
    return p;
}

// The current file's absolute path (os_heap_free), or the empty Str.
static Str current_path(const FileEntry* file) {
    Str joined = entry_file_path(file);
    if (!joined.data) return Str{};
    Str absolute = os_absolute_path(joined);
    mem_free(joined.data);
    return absolute;
}

// Shows display position at after the entry there was taken out: the entry that took its
// place, the first after the last, or the empty view when none is left.
static void show_after_removal(s64 at) {
    if (display_list.len == 0) {
        current_file.store(nullptr);
        current_index.store(0);
        layout_view(nullptr);
        redraw_flags |= REDRAW_ALL;
        return;
    }
    show_switch(switch_to_file(at));
}

void trash_current_file(s64 now_us) {
    // Only the file whose picture is on show and whose name the info bar gives: never one the
    // user has not seen yet.
    FileEntry* file = current_file.load();
    if (!file || file != shown_file.load() || !list_ready.load()) return;
    Str path = current_path(file);
    if (!path.data || path.len >= (s64)sizeof trash_undo.path) {
        notice(trash_prefix("Could not move to ").text, STR("the path cannot be used"), now_us);
        if (path.data) os_heap_free(path.data);
        return;
    }
    OsTrashed trashed;
    char reason[OS_TRASH_REASON_MAX + 1];
    if (!os_trash_file(path, &trashed, reason)) {
        notice(trash_prefix("Could not move to ").text, str_from(reason), now_us);
        os_heap_free(path.data);
        return;
    }
    trash_undo.valid = true;
    trash_undo.entry_index = file - array_at<FileEntry>(catalogue, 0);
    trash_undo.generation = folder_generation;
    memcpy(trash_undo.path, path.data, (size_t)path.len + 1);
    trash_undo.trashed = trashed;
    os_heap_free(path.data);
    s64 at = display_list_remove(file);
    if (at >= 0) show_after_removal(at);
    trash_undo.notice = notice(trash_prefix("Moved to ").text, file->name, now_us);
}

void undo_trash(s64 now_us) {
    if (!trash_undo.valid || !view_notice.shown || view_notice.serial != trash_undo.notice) return;
    trash_undo.valid = false;
    Str path = str_from(trash_undo.path);
    char reason[OS_TRASH_REASON_MAX + 1];
    if (!os_trash_restore(path, &trash_undo.trashed, reason)) {
        notice("Could not put it back: ", str_from(reason), now_us);
        return;
    }
    // Another folder opened since: the entry is gone with its catalogue; the file is back all
    // the same.
    if (folder_generation == trash_undo.generation && trash_undo.entry_index < catalogue.len) {
        FileEntry* entry = array_at<FileEntry>(catalogue, trash_undo.entry_index);
        s64 at = display_list_restore(entry);
        if (at >= 0) show_switch(switch_to_file(at));
        notice("Put back: ", entry->name, now_us);
    } else {
        const char* slash = strrchr(trash_undo.path, '/');
        notice("Put back: ", str_from(slash ? slash + 1 : trash_undo.path), now_us);
    }
}

void copy_current_picture(s64 now_us) {
    FileEntry* file = shown_file.load();
    const Frame* frame = file ? view_shown_frame(file) : nullptr;
    const Bitmap* full = frame ? &frame->full : nullptr;
    if (!full || !full->pixels || full->width <= 0 || full->height <= 0) return;
    // The picture as the view shows it: turned and mirrored as the user left it.
    const u32* pixels = (const u32*)full->pixels;
    u32* oriented = nullptr;
    s64 width = full->width, height = full->height;
    if (file->orientation) {
        oriented = (u32*)mem_realloc(nullptr, (u64)full->width * (u64)full->height * 4);
        if (!oriented) {
            notice("Could not copy the picture: ", STR("not enough memory"), now_us);
            return;
        }
        orientation_apply_pixels(file->orientation, pixels, full->width, full->height, oriented);
        oriented_size(file->orientation, full->width, full->height, &width, &height);
        pixels = oriented;
    }
    Str png = png_encode_pixels(pixels, width, height);
    if (!png.data) {
        if (oriented) mem_free(oriented);
        notice("Could not copy the picture: ", STR("not enough memory"), now_us);
        return;
    }
    Str path = current_path(file);
    ClipboardPicture picture = {(const u8*)png.data, png.len, pixels, width, height, path.data ? path : Str{}};
    bool ok = clipboard_offer_picture(picture);
    mem_free(png.data);
    if (oriented) mem_free(oriented);
    if (path.data) os_heap_free(path.data);
    if (ok)
        notice("Copied the picture: ", file->name, now_us);
    else
        notice("Could not copy the picture: ", STR("the clipboard cannot be had"), now_us);
}

void copy_current_path(s64 now_us) {
    FileEntry* file = current_file.load();
    if (!file) return;
    Str path = current_path(file);
    if (!path.data) return;
    // The form people paste where backslashes separate.
    if (os_backslash_separates)
        for (s64 i = 0; i < path.len; ++i)
            if (path.data[i] == '/') path.data[i] = '\\';
    bool ok = clipboard_offer_text(path);
    if (ok)
        notice("Copied the path: ", path, now_us);
    else
        notice("Could not copy the path: ", STR("the clipboard cannot be had"), now_us);
    os_heap_free(path.data);
}

void report_not_shown(Str name, s64 now_us) {
    char prefix[64];
    snprintf(prefix, sizeof prefix, "Could not show in %s: ", os_file_manager_words);
    notice(prefix, name, now_us);
}
