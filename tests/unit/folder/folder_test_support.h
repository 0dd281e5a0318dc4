// Shared pieces of the folder and loader tests: the start-up they all run on (plug-ins, arenas,
// locks, the loader thread), view hooks that record what the catalogue asked for, real folders
// with real image files, and waiting for the loader to finish what it was asked.
#pragma once
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <vector>
#include "catalogue/file_entry.h"
#include "catalogue/navigation.h"
#include "foundation/str.h"
#include "log_capture.h"


// What the viewer did with what the catalogue told it: the files it laid out, fitted and
// restarted after a switch or an open (main thread), and the redraw bits it took from the
// catalogue's notifications and the switches.
struct HookRecord {
    std::vector<FileEntry*> fits;
    std::vector<const FileEntry*> layouts;
    std::vector<const FileEntry*> restarts;
    std::atomic<u8> redraw{0};
};
extern HookRecord hooks_seen;
// The zoom the recording fit gives a file (and then wakes the loader, as the real fit does).
extern f64 test_fit_zoom;
void hooks_clear();
// open_file and switch_to_file with the outcome shown as the viewer shows it, recorded.
SwitchOutcome show_outcome(SwitchOutcome outcome);
SwitchOutcome open_shown(Str folder, Str name);
SwitchOutcome switch_shown(s64 i);

// A new empty folder under the tests' work folder; the path has no trailing '/'.
std::string fresh_folder(const std::string& name);
void write_file(const std::string& path, const std::vector<u8>& bytes);
// A PNG of w x h R, G, B, A pixels made from seed.
std::vector<u8> png_bytes(int w, int h, u32 seed);
// The R, G, B, A pixels png_bytes(w, h, seed) encodes.
std::vector<u8> png_pixels(int w, int h, u32 seed);

inline Str str_of(const std::string& s) { return Str{(s64)s.size(), (char*)s.c_str()}; }
inline std::string name_of(const FileEntry* e) { return e && e->name.data ? std::string(e->name.data, (size_t)e->name.len) : ""; }

// Waits until the loader has done everything asked of it before this call.
void loader_settle();
// The names of display_list in order.
std::vector<std::string> display_names();
FileEntry* shown();
// current_file's zoom := zoom, and the loader is told, as set_zoom does.
void zoom_current(f64 zoom);
// The four totals equal what the catalogue's pictures add up to.
void expect_totals_match();
// The position in plugin_list of the plug-in that registered ext first.
s64 plugin_position_of(const char* ext);
