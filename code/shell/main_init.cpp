// main_init of main_init.h. Main thread; everything the loader thread uses exists before it
// starts in the second-to-last step.
#include "shell/main_init.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/plugin_discovery.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_start.h"
#include "catalogue/decoder.h"
#include "foundation/log_sites.h"
#include "foundation/os.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/settings_folder.h"
#include "shell/view_link.h"
#include "shell/window_backend.h"
#include "shell/window_state.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

bool portable_mode = false;
bool running = true;

bool name_marks_portable(Str name) {
    static const char word[] = "portable";
    for (s64 start = 0; start + 8 <= name.len; ++start) {
        s64 i = 0;
        while (i < 8 && (char)(name.data[start + i] | 0x20) == word[i]) ++i;
        if (i == 8) return true;
    }
    return false;
}

u64 scratch_reserve_for(u64 installed_bytes) {
    constexpr u64 GIB = 1ull << 30;
    // With nothing known the largest reservation is taken: it is address space, not memory.
    if (installed_bytes == 0 || installed_bytes > 4 * GIB + 1) return 2 * GIB;
    return installed_bytes / 2;
}

void open_command_line_files(const Str* arguments, s64 count) {
    Str* paths = count > 0 ? (Str*)arena_push(&frame_arena, (u64)count * sizeof(Str)) : nullptr;
    s64 kept = 0;
    for (s64 i = 0; paths && i < count; i++) {
        if (!arguments[i].data || arguments[i].len == 0) continue;
        Str path = command_line_path(&frame_arena, arguments[i], os_backslash_separates);
        // A trailing '/' names the same folder, but a drive's root keeps its own ("C:/").
        while (path.len > 1 && path.data[path.len - 1] == '/' && path.data[path.len - 2] != ':') path.data[--path.len] = 0;
        if (path.data) paths[kept++] = path;
    }
    if (kept == 0) return;
    OsPathInfo info;
    if (kept == 1) {
        Str folder, name;
        if (os_path_info(paths[0], &info) && info.is_folder) {
            folder = paths[0];
            name = folder_first_picture(folder, &frame_arena);
            if (!name.data) return;
        } else {
            path_split_at_last_slash(paths[0], &folder, &name);
        }
        show_switch(open_file(folder, name));
        return;
    }
    s64 files = 0;
    for (s64 i = 0; i < kept; i++)
        if (!os_path_info(paths[i], &info) || !info.is_folder) paths[files++] = paths[i];
    show_switch(open_file_list(paths, files));
}

void open_log_file() {
    settings_folder_use_default();
    Str path = settings_file(STR("brisalux.log"));
    if (!path.data) return;
    settings_folder_make();
    log_to_file(path, LOG_FILE_LIMIT);
    mem_free(path.data);
}

int main_init(const Str* files, s64 count) {
    // The arenas: frame, then the catalogue's (worker, folder with the lists it owns, scratch)
    // with its locks and tables.
    arena_init(&frame_arena, 32ull << 20, 1ull << 20);
    catalogue_start(scratch_reserve_for(os_installed_memory()));

    if (name_marks_portable(exe_file_name())) portable_mode = true;
    if (!portable_mode && log_file_in_settings_folder) open_log_file();
    if (!portable_mode) read_window_state();

    text_font_load_default(&frame_arena);

    if (!create_main_window()) {
        log_prefix(LOG_WINDOW_FAILED);
        log_printf("WTF failed to open window!\n");
        current_window = nullptr;
        return 1;
    }
    event_handler = on_window_event;
    frame_pacing_init();

    plugin_discover_beside_exe();

    // What the loader changes is drawn again, and wakes the main loop when it waits.
    catalogue_notify = main_loop_catalogue_changed;
    view_input_sync();
    view_layout_for(shown_file.load());
    open_command_line_files(files, count);

    // catalogue_lock was made with the folder's lists; the workers may now start. Without the
    // loader the viewer runs on with no folder listing and no scaled pictures; without the
    // decoder the main loop decodes (main_loop_draw).
    loader_start();
    decoder_start();
    return main_loop();
}
