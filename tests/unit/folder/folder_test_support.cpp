// The start-up of the folder tests (made once for the program) and the helpers of
// folder_test_support.h.
#include "folder_test_support.h"
#include <filesystem>
#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_discovery.h"
#include "catalogue/catalogue_start.h"
#include "catalogue/navigation.h"
#include "foundation/arena.h"
#include "foundation/file.h"
#include "foundation/os.h"
#include "foundation/str.h"
#include "stb_image_write.h"

// Plays the viewer's part for the folder tests, so that each helper returns once the worker
// threads have come to rest. open_shown and switch_shown hand the outcome of the real call to
// arrive, which waits for a pending decode, puts the file on show and passes the result to
// show_outcome. What a viewer would do then is recorded in hooks_seen, whose redraw bits
// record_changes also sets from the catalogue's notifications. The environment must have started
// both workers before a helper is used.
HookRecord hooks_seen;
// The zoom show_outcome gives a freshly decoded file in place of a real fit; hooks_clear leaves it
// as it is.
f64 test_fit_zoom = 1.0;

namespace {

// The catalogue's notifications as the viewer's redraw bits: the list, everything, the picture.
void record_changes(u32 changes) {
    // Bits add up: a list change together with a ready picture gives 1 | 2 = 3, while a change of
    // the current file sets all four.
    u8 bits = 0;
    if (changes & CATALOGUE_LIST_CHANGED) bits |= 1;
    if (changes & CATALOGUE_CURRENT_CHANGED) bits |= 0x0F;
    if (changes & CATALOGUE_PICTURE_READY) bits |= 2;
    if (changes & CATALOGUE_DECODED) bits |= 1 | 2;
    hooks_seen.redraw |= bits;
}

struct FolderEnvironment : testing::Environment {
    // Plug-ins, the notification hook and the quiet time are set before the threads start, so no
    // worker runs without them.
    void SetUp() override {
        ASSERT_TRUE(catalogue_start(256ull << 20));
        plugin_discover(STR(BRISALUX_DIST_DIR "/plugins"));
#ifdef FOLDER_TEST_LEAVE_OUT
        // A program about one plug-in leaves out one that would take its files.
        s64 kept = 0;
        // Closes the gaps in place: kept never passes i, so no unread plug-in is overwritten. With
        // three plug-ins and the second left out, the third moves to position 1 and the length
        // becomes 2.
        for (s64 i = 0; i < plugin_list.len; i++) {
            Plugin* plugin = array_at<Plugin>(plugin_list, i);
            if (str_equal(plugin->name, STR(FOLDER_TEST_LEAVE_OUT))) {
                mem_free(plugin->name.data);
                mem_free(plugin->lock);
                continue;
            }
            *array_at<Plugin>(plugin_list, kept++) = *plugin;
        }
        plugin_list.len = kept;
#endif
        // Comes after the filter, which therefore never drops a plug-in found here.
        plugin_discover(STR(FOLDER_TEST_PLUGINS));
        catalogue_notify = record_changes;
        // The tests wait for the decoder to settle; the one test of the quiet time sets it.
        decode_quiet_ms.store(0);
        ASSERT_TRUE(loader_start());
        ASSERT_TRUE(decoder_start());
    }
};
// The initialiser registers the environment before main runs; googletest owns and deletes the
// object.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new FolderEnvironment);

void write_to_vector(void* context, void* data, int size) {
    std::vector<u8>* out = (std::vector<u8>*)context;
    out->insert(out->end(), (u8*)data, (u8*)data + size);
}

}  // namespace

SwitchOutcome show_outcome(SwitchOutcome outcome) {
    if (outcome == SWITCH_NOTHING) return outcome;
    if (outcome == SWITCH_PENDING) {
        hooks_seen.redraw |= 1;
        return outcome;
    }
    FileEntry* file = shown_file.load();
    hooks_seen.layouts.push_back(file);
    // Only a fresh decode is fitted; any other file put on show keeps its zoom and is just laid
    // out.
    if (outcome == SWITCH_DECODED) {
        hooks_seen.fits.push_back(file);
        entry_set_zoom(file, test_fit_zoom);
        wake_loader();
    }
    hooks_seen.restarts.push_back(file);
    hooks_seen.redraw |= 0x0F;
    return outcome;
}

SwitchOutcome arrive(SwitchOutcome outcome) {
    if (outcome == SWITCH_PENDING) {
        // Must come before the lock is taken: the decoder needs catalogue_lock to start, so
        // waiting while holding it would time out.
        decoder_settle();
        // As the viewer's pass does it: the listing cannot move the entry while the fit changes it.
        MutexScope lock(&catalogue_lock);
        SwitchOutcome arrived = show_current_if_ready();
        // If nothing became ready the outcome stays SWITCH_PENDING, and show_outcome only sets
        // redraw bit 1.
        if (arrived != SWITCH_NOTHING) outcome = arrived;
        show_outcome(outcome);
    } else {
        MutexScope lock(&catalogue_lock);
        show_outcome(outcome);
    }
    // The lock is released by now, so the decoder can finish the files around the one just shown.
    decoder_settle();
    return outcome;
}

SwitchOutcome open_shown(Str folder, Str name) { return arrive(open_file(folder, name)); }

SwitchOutcome switch_shown(s64 i) { return arrive(switch_to_file(i)); }

void hooks_clear() {
    hooks_seen.fits.clear();
    hooks_seen.layouts.clear();
    hooks_seen.restarts.clear();
    hooks_seen.redraw = 0;
}

std::string fresh_folder(const std::string& name) {
    std::string path = std::string(FOLDER_TEST_WORK "/") + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    write_entire_file(str_of(path), (u32)bytes.size(), bytes.data());
}

std::vector<u8> png_pixels(int w, int h, u32 seed) {
    std::vector<u8> pixels((size_t)(4 * w * h));
    u32 state = seed * 2654435761u + 1;
    for (u8& p : pixels) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The same seed always gives the same pixels.
        p = (u8)(state >> 24);
    }
    return pixels;
}

std::vector<u8> png_bytes(int w, int h, u32 seed) {
    std::vector<u8> pixels = png_pixels(w, h, seed);
    std::vector<u8> out;
    stbi_write_png_to_func(write_to_vector, &out, w, h, 4, pixels.data(), 4 * w);
    return out;
}

// A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
void loader_settle() { ASSERT_TRUE(worker_settle(&loader_sleep, 20000)) << "the loader did not finish in 20 s"; }

void decoder_settle() { ASSERT_TRUE(worker_settle(&decoder_sleep, 20000)) << "the decoder did not finish in 20 s"; }

void workers_settle() {
    // Either worker can give the other new work, so a round counts as quiet only if both counts
    // rose by exactly one. Loader 5 to 6 with decoder 9 to 11 means another round, up to eight.
    for (int round = 0; round < 8; round++) {
        u64 loader_wakes = loader_sleep.wake_count.load(), decoder_wakes = decoder_sleep.wake_count.load();
        loader_settle();
        decoder_settle();
        // Settling wakes each once; anything more was asked by the other worker's work.
        if (loader_sleep.wake_count.load() == loader_wakes + 1 && decoder_sleep.wake_count.load() == decoder_wakes + 1) return;
    }
}

std::vector<std::string> display_names() {
    std::vector<std::string> names;
    for (s64 i = 0; i < display_list.len; i++) names.push_back(name_of(*array_at<FileEntry*>(display_list, i)));
    return names;
}

FileEntry* shown() { return shown_file.load(); }

void zoom_current(f64 zoom) {
    entry_set_zoom(shown(), zoom);
    wake_loader();
}

void expect_totals_match() {
    u64 count = 0, bytes = 0, scaled = 0, scaled_size = 0;
    auto add = [&](const Frame& f) {
        if (f.full.pixels) bytes += (u64)f.full.size;
        if (f.scaled.pixels) scaled += 1, scaled_size += (u64)f.scaled.size;
    };
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* e = array_at<FileEntry>(catalogue, i);
        if (e->state == FILE_LOADED) count += 1;
        add(e->frame);
        for (s64 f = 0; e->frames && f < e->frame_count; f++) add(e->frames[f]);
        if (e->reduced.pixels) scaled += 1, scaled_size += (u64)e->reduced.size;  // counted as a scaled one
    }
    EXPECT_EQ(decoded_count.load(), count);
    EXPECT_EQ(decoded_bytes.load(), bytes);
    // A decode under way (the decoder may be working ahead) holds what it took besides.
    EXPECT_GE(decoded_taken.load(), bytes);
    EXPECT_EQ(scaled_count.load(), scaled);
    EXPECT_EQ(scaled_bytes.load(), scaled_size);
}

// The first plug-in in list order that takes the extension wins; -1 means none does.
s64 plugin_position_of(const char* ext) {
    for (s64 i = 0; i < plugin_list.len; i++)
        if (plugin_format_for(array_at<Plugin>(plugin_list, i), str_from(ext))) return i;
    return -1;
}
