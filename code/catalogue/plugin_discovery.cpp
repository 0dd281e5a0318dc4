// Plug-in discovery: loads each library of the plug-in folder, calls its init_1, checks and
// registers its formats and inserts it into plugin_list by priority. Start-up only, main thread:
// the list is never written once the loader thread runs, and no plug-in is ever unloaded.
#include "catalogue/plugin_discovery.h"
#include "catalogue/decode_budget.h"
#include "catalogue/format_table.h"
#include "foundation/log_sites.h"
#include "foundation/os.h"
#include "foundation/str.h"

Array plugin_list;
// The pixel blocks count in the account of the decode under way on the thread (decode_budget.h).
const PluginApi plugin_host_api = {decode_budget_mem_realloc, decode_budget_mem_free, scratch_realloc, scratch_mark,
                                   scratch_reset, decode_budget_reserve};

void plugin_list_init() { plugin_list = array_create(sizeof(Plugin), 16); }

// Windows's loader appends its default ".dll" to a name given without extension; the POSIX
// loader takes the file name as it stands.
Str plugin_library_extension() { return os_backslash_separates ? STR("dll") : STR("so"); }

// The first byte of the extension outside '0'-'9' and 'a'-'z', or -1 when there is none.
static s64 format_bad_byte(const PluginFormat* format) {
    for (s64 i = 0; i < format->ext_len; i++) {
        char c = format->ext[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return i;
    }
    return -1;
}

static bool ascii_equal_folded(const char* a, Str b) {
    for (s64 i = 0; i < b.len; i++) {
        if ((a[i] | 0x20) != (b.data[i] | 0x20)) return false;
    }
    return true;
}

bool plugin_discovery_callback(void* context, Str folder, Str name, u64 size, const DateTime* time, bool is_folder) {
    if (is_folder) return true;

    s64 dot = -1;
    for (s64 i = name.len - 1; i >= 0; i--) {
        if (name.data[i] == '.') {
            dot = i;
            break;
        }
    }
    Str wanted = plugin_library_extension();
    if (dot < 0 || name.len - dot - 1 != wanted.len || !ascii_equal_folded(name.data + dot + 1, wanted)) return true;
    Str plugin_name = {dot, name.data};

    // Where the loader adds ".dll" itself it gets the name without extension, unless that name
    // has a '.' of its own: the loader would then take that part as the extension and miss the file.
    bool without_extension = os_backslash_separates && !memchr(plugin_name.data, '.', (size_t)plugin_name.len);
    s64 file_len = without_extension ? plugin_name.len : name.len;
    char* path = (char*)mem_realloc(nullptr, (u64)(folder.len + file_len + 1));
    if (!path) return true;
    memcpy(path, folder.data, (size_t)folder.len);
    memcpy(path + folder.len, name.data, (size_t)file_len);
    path[folder.len + file_len] = 0;
    void* library = load_library(Str{folder.len + file_len, path});
    mem_free(path);
    if (!library) {
        log_prefix(LOG_PLUGIN_NOT_LOADED);
        log_printf("DLL failed to load plugin %.*s\n", (int)plugin_name.len, plugin_name.data);
        return true;
    }

    Plugin plugin = {};
    plugin.library = library;
    plugin.init_1 = (PluginInitFunction*)library_symbol(library, "init_1");
    plugin.load_image = (PluginLoadImageFunction*)library_symbol(library, "load_image");
    plugin.load_reduced = (PluginLoadReducedFunction*)library_symbol(library, "load_image_reduced");
    if (!plugin.load_image) {
        log_prefix(LOG_PLUGIN_WITHOUT_ENTRY);
        log_printf("DLL failed to load callbacks for plugin %.*s\n", (int)plugin_name.len, plugin_name.data);
        library_free(library);
        return true;
    }
    if (!plugin.init_1) {
        library_free(library);
        return true;
    }

    plugin.lock = (OsMutex*)mem_realloc(nullptr, sizeof(OsMutex));
    char* name_copy = (char*)mem_realloc(nullptr, (u64)plugin_name.len + 1);
    if (!plugin.lock || !name_copy) {
        mem_free(plugin.lock);
        mem_free(name_copy);
        library_free(library);
        return true;
    }
    os_mutex_init(plugin.lock);
    memcpy(name_copy, plugin_name.data, (size_t)plugin_name.len);
    plugin.name = Str{plugin_name.len, name_copy};

    plugin.init_1(&plugin_host_api, &plugin.info);
    // A list the plug-in failed to provide is read as no formats at all, here and at every decode.
    if (!plugin.info.formats || plugin.info.format_count < 0) plugin.info.format_count = 0;

    for (s64 f = 0; f < plugin.info.format_count; f++) {
        const PluginFormat* format = &plugin.info.formats[f];
        if (format->ext_len <= 0 || !format->ext) continue;
        s64 bad = format_bad_byte(format);
        if (bad >= 0) {
            log_prefix(LOG_PLUGIN_BAD_EXTENSION);
            log_printf("DLL unsupported byte in ext string %i\n", (int)(s8)format->ext[bad]);
            continue;
        }
        s64 index = format_intern(Str{format->ext_len, (char*)format->ext});
        format_add_flags(index, FORMAT_HAS_PLUGIN);
    }

    s64 at = plugin_list.len;
    for (s64 i = 0; i < plugin_list.len; i++) {
        if (array_at<Plugin>(plugin_list, i)->info.priority < plugin.info.priority) {
            at = i;
            break;
        }
    }
    array_insert(&plugin_list, sizeof(Plugin), at, &plugin);
    return true;
}

void plugin_discover(Str folder) { dir_walk(folder, plugin_discovery_callback, nullptr); }

void plugin_discover_beside_exe() {
    Str exe = exe_directory();
    Str tail = STR("plugins/");
    char* folder = (char*)mem_realloc(nullptr, (u64)(exe.len + tail.len + 1));
    if (!folder) return;
    if (exe.len) memcpy(folder, exe.data, (size_t)exe.len);
    memcpy(folder + exe.len, tail.data, (size_t)tail.len + 1);
    plugin_discover(Str{exe.len + tail.len, folder});
    mem_free(folder);
}

// Only records that registration accepted can match: an empty or rejected extension never does.
const PluginFormat* plugin_format_for(const Plugin* plugin, Str ext) {
    for (s64 f = 0; f < plugin->info.format_count; f++) {
        const PluginFormat* format = &plugin->info.formats[f];
        if (format->ext_len <= 0 || !format->ext || format->ext_len != ext.len) continue;
        if (memcmp(format->ext, ext.data, (size_t)ext.len) == 0 && format_bad_byte(format) < 0) return format;
    }
    return nullptr;
}
