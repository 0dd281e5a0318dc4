// Choosing the folder of settings_folder.h and making it before the first write. Main thread;
// touches nothing but config/ beside the program (made when missing, one file tried in it) and
// the user's settings folders.
#include "shell/settings_folder.h"
#include <initializer_list>
#include "foundation/os.h"
#include "shell/window_backend.h"

SettingsFolder settings_folder = {};

// The parts joined in a new heap block, NUL-terminated; the empty Str when it cannot be had.
static Str joined(std::initializer_list<Str> parts) {
    s64 len = 0;
    for (Str part : parts) len += part.len;
    char* path = (char*)mem_realloc(nullptr, (u64)(len + 1));
    if (!path) return Str{};
    char* at = path;
    for (Str part : parts) {
        if (part.len) memcpy(at, part.data, (size_t)part.len);
        at += part.len;
    }
    *at = 0;
    return Str{len, path};
}

SettingsFolder settings_folder_for(Str exe_dir, bool system_wide, Str config_home, Str name) {
    SettingsFolder out = {};
    if (!system_wide && exe_dir.data && exe_dir.len > 0) {
        Str config = joined({exe_dir, STR("config")});
        // Tried, not guessed: a folder under C:\Program Files, or on a read-only mount, refuses
        // the file whatever its attributes say.
        bool writable = config.data && os_make_folder(config) && os_folder_writable(config);
        mem_free(config.data);
        if (writable) {
            out.path = joined({exe_dir, STR("config/")});
            return out;
        }
    }
    if (!config_home.data || config_home.len == 0) return out;
    out.path = joined({config_home, STR("/"), name, STR("/")});
    out.home = joined({config_home});
    if (!out.path.data || !out.home.data) {
        mem_free(out.path.data);
        mem_free(out.home.data);
        out = {};
    }
    return out;
}

void settings_folder_use_default() {
    // Asked once: the folder does not change while the viewer runs, and a start without any
    // folder tries no more at every move of the window.
    static bool chosen = false;
    if (chosen || settings_folder.path.data) return;
    chosen = true;
    Str dir = exe_directory();
    Str marker = dir.data ? joined({dir, str_from(SYSTEM_WIDE_MARKER)}) : Str{};
    bool system_wide = marker.data && os_path_exists(marker);
    mem_free(marker.data);
    Str home = os_user_config_home();
    settings_folder = settings_folder_for(dir, system_wide, home, str_from(settings_folder_name));
    if (home.data) os_heap_free(home.data);
}

Str settings_file(Str name) {
    if (!settings_folder.path.data) return Str{};
    return joined({settings_folder.path, name});
}

bool settings_folder_make() {
    if (!settings_folder.home.data || !settings_folder.path.data) return true;
    Str own = {settings_folder.path.len - 1, settings_folder.path.data};  // without its final '/'
    if (os_path_exists(own)) return true;
    // Every folder on the way that is missing, as a fresh account's $XDG_CONFIG_HOME may name
    // one several levels below anything there; each is made for the user alone.
    bool made = true;
    for (s64 end = 1; end <= own.len && made; end++) {
        if (end < own.len && own.data[end] != '/') continue;
        Str part = {end, own.data};
        if (!os_path_exists(part)) made = os_make_folder(part);
    }
    if (!made) {
        // Said once: the state is saved at every move of the window.
        static bool said = false;
        if (!said) log_printf("Cannot make the settings folder [%.*s]; nothing is kept\n", (int)own.len, own.data);
        said = true;
    }
    return made;
}
