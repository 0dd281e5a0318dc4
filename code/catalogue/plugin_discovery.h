// The plug-in list and the start-up walk that fills it: every library of the plug-in folder is
// loaded, registers its extensions in the format table and takes its place by priority.
// Written only on the main thread before the loader thread starts; read without a lock after.
#pragma once
#include "catalogue/plugin_api.h"
#include "foundation/array.h"
#include "foundation/file.h"
#include "foundation/os.h"

struct Plugin {
    PluginInfo info;  // as init_1 filled it
    void* library;
    PluginInitFunction* init_1;
    PluginLoadImageFunction* load_image;
    PluginLoadReducedFunction* load_reduced;  // null: the plug-in has no reduced decode
    // The library's file name without its extension ("commoncodec"), a heap block kept for the
    // process; the table of failure reasons is keyed by it.
    Str name;
    // Held around every load_image call of this plug-in: a plug-in is never called twice at
    // once, while different plug-ins decode side by side. Its own block, since a lock must not
    // move when plugin_list grows.
    OsMutex* lock;
};

// Array of Plugin, highest priority first, equal priorities in the order the walk met them.
// A plug-in's position here is the number the decode messages print after "Plugin".
extern Array plugin_list;
// The host table handed to init_1: mem_realloc, mem_free, scratch_realloc, scratch_mark,
// scratch_reset and mem_reserve, the pixel blocks counted against the memory budget.
extern const PluginApi plugin_host_api;

// Creates the empty list with room for 16 (start-up, main thread).
void plugin_list_init();

// The file-name extension that marks a plug-in library here: "dll" on Windows, "so" elsewhere.
Str plugin_library_extension();

// The dir_walk callback for the plug-in folder; context is unused. Always goes on.
bool plugin_discovery_callback(void* context, Str folder, Str name, u64 size, const DateTime* time, bool is_folder);
// Walks one folder with plugin_discovery_callback.
void plugin_discover(Str folder);
// Walks the "plugins" folder beside the executable.
void plugin_discover_beside_exe();

// The plug-in's first format record whose extension equals ext byte for byte, or null.
const PluginFormat* plugin_format_for(const Plugin* plugin, Str ext);
