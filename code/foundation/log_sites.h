// Every place the log writes a "[name:line] " prefix, listed once. The names and numbers are
// the log's own words, which users and scripts know the lines by; they are not the names of
// functions in this code (plugin_load_file, callback and plugin_render_vector_file are none).
#pragma once
#include "foundation/str.h"

struct LogSite {
    const char* name;
    int line;
};

// Start-up.
constexpr LogSite LOG_WINDOW_FAILED = {"main_init", 2112};
// Plug-in discovery.
constexpr LogSite LOG_PLUGIN_NOT_LOADED = {"callback", 337};
constexpr LogSite LOG_PLUGIN_WITHOUT_ENTRY = {"callback", 343};
constexpr LogSite LOG_PLUGIN_BAD_EXTENSION = {"callback", 359};
// Decoding a file the user opened or switched to.
constexpr LogSite LOG_LOADING_FILE = {"plugin_load_file", 122};
constexpr LogSite LOG_FILE_UNREADABLE = {"plugin_load_file", 130};
constexpr LogSite LOG_FILE_SNIFFED = {"plugin_load_file", 140};
constexpr LogSite LOG_PLUGIN_FAILED = {"plugin_load_file", 157};
constexpr LogSite LOG_PLUGIN_DECLINED = {"plugin_load_file", 158};
constexpr LogSite LOG_PLUGIN_REDUCED = {"plugin_load_file", 159};
constexpr LogSite LOG_PLUGIN_BAD_DIMENSIONS = {"plugin_load_file", 163};
constexpr LogSite LOG_PLUGIN_BAD_FRAME_COUNT = {"plugin_load_file", 169};
constexpr LogSite LOG_PLUGIN_BAD_FRAMES = {"plugin_load_file", 175};
constexpr LogSite LOG_LOAD_FAILED = {"load_file", 871};
constexpr LogSite LOG_BUDGET_UNLOAD = {"load_file", 896};
constexpr LogSite LOG_SWITCH_FAILED = {"switch_to_file", 938};
// Drawing a vector file again at a new zoom.
constexpr LogSite LOG_RENDER_UNREADABLE = {"plugin_render_vector_file", 241};
constexpr LogSite LOG_RENDER_SNIFFED = {"plugin_render_vector_file", 250};
constexpr LogSite LOG_RENDER_FAILED = {"plugin_render_vector_file", 268};
constexpr LogSite LOG_RENDER_DECLINED = {"plugin_render_vector_file", 269};
constexpr LogSite LOG_RENDER_REDUCED = {"plugin_render_vector_file", 270};
constexpr LogSite LOG_RENDER_BAD_DIMENSIONS = {"plugin_render_vector_file", 273};
constexpr LogSite LOG_RENDER_BAD_FRAME_COUNT = {"plugin_render_vector_file", 278};
constexpr LogSite LOG_RENDER_BAD_FRAMES = {"plugin_render_vector_file", 283};

// The prefix of a line from site; the message follows in a second call.
inline void log_prefix(const LogSite& site) { log_printf("[%s:%i] ", site.name, site.line); }
