// Shared pieces of the folder and loader tests: the start-up they all run on (plug-ins, arenas,
// locks, the loader and decoder threads), view hooks that record what the catalogue asked for,
// real folders with real image files, and waiting for the workers to finish what they were asked.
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
// An outcome shown as the viewer shows it, recorded.
SwitchOutcome show_outcome(SwitchOutcome outcome);
// A pending outcome waited for (the decoder settled, the arrival shown as the viewer's next pass
// shows it), then shown and recorded; after it the decoder has settled again. Call without
// catalogue_lock held.
SwitchOutcome arrive(SwitchOutcome outcome);
// open_file and switch_to_file, arrived.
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

// Waits until the loader (or the decoder) has done everything asked of it before this call.
void loader_settle();
void decoder_settle();
// Both, until neither has anything left (a listing makes look-ahead possible, a decode a scaling).
void workers_settle();
// The names of display_list in order.
std::vector<std::string> display_names();
// shown_file.
FileEntry* shown();
// shown_file's zoom := zoom, and the loader is told, as set_zoom does.
void zoom_current(f64 zoom);
// The four totals equal what the catalogue's pictures add up to (decoded_taken holds at least
// as much: a decode under way holds more).
void expect_totals_match();
// The position in plugin_list of the plug-in that registered ext first.
s64 plugin_position_of(const char* ext);
