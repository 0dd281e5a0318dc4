// window_title_for and window_title_sync of window_title.h. Main thread, under catalogue_lock
// for the file's name; the record keeps the title shown, so an unchanged one is never sent again.
#include "shell/window_title.h"
#include "catalogue/folder.h"
#include "shell/window_backend.h"
#include "viewer/text.h"

s64 window_title_for(Str name, char out[WINDOW_TITLE_MAX + 1]) {
    if (!name.data || name.len == 0) {
        memcpy(out, WINDOW_TITLE, sizeof WINDOW_TITLE);
        return (s64)sizeof WINDOW_TITLE - 1;
    }
    constexpr s64 suffix_len = (s64)sizeof WINDOW_TITLE_SUFFIX - 1;
    // Control characters as visible escapes; cut, when too long, at a character.
    s64 len = text_escape_controls(name, out, WINDOW_TITLE_MAX - suffix_len);
    memcpy(out + len, WINDOW_TITLE_SUFFIX, sizeof WINDOW_TITLE_SUFFIX);
    return len + suffix_len;
}

void window_title_sync() {
    AppWindow* window = current_window;
    if (!window || !(window->flags & WIN_OPEN)) return;
    const FileEntry* file = current_file.load();
    char title[WINDOW_TITLE_MAX + 1];
    s64 len = window_title_for(file ? file->name : Str{}, title);
    if (len == window->title_len && memcmp(title, window->title, (size_t)len) == 0) return;
    set_window_title(window, Str{len, title});
    memcpy(window->title, title, (size_t)len + 1);
    window->title_len = len;
}
