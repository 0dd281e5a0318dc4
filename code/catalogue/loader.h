// The loader thread: the folder listing when asked (and the sniffing of the files whose
// extension names no plug-in), the watch of the open folder and the refresh pass once its
// changes have settled, and the scaled picture of the file on show for
// its zoom (an area reduction of a raster picture or of its reduced decode, a fresh rendering
// of a vector file), with the scaled half of the memory budget. It sleeps until wake_loader or
// a change in the folder; never decodes a file (the decoder does).
#pragma once
#include <atomic>
#include "catalogue/file_entry.h"
#include "catalogue/worker_sleep.h"
#include "foundation/arena.h"
#include "foundation/os.h"

// Guards the catalogue, display_list, current_file, shown_file, previous_file, the open folder
// and folder_arena while they change, and a frame's scaled block while it is replaced or
// released; the viewer holds it while it draws. Lock order: a plug-in's lock, catalogue_lock,
// budget_lock, format_lock (memory_budget.h says why). Recursive.
extern OsMutex catalogue_lock;

// Paths and sort buffers of the loader thread; emptied at the top of every pass.
extern Arena worker_arena;
// The loader thread's sleep, its record and its wake counts.
extern WorkerSleep loader_sleep;

constexpr u64 SCALED_COUNT_LIMIT = 999;
constexpr u64 SCALED_BYTES_LIMIT = 512ull << 20;
// The limits the scaled half enforces; they start at the constants above (tests lower them).
extern u64 scaled_count_limit;
extern u64 scaled_bytes_limit;

// A file's zoom is written by the main thread without a lock while the loader reads it, and a
// frame's scaled_for is published by the loader after the pixels of scaled are complete. Both
// fields keep their place in the records and are accessed through these.
static_assert(std::atomic_ref<f64>::required_alignment <= alignof(f64), "f64 fields can be accessed atomically");
inline f64 entry_zoom(const FileEntry* entry) {
    return std::atomic_ref<f64>(const_cast<f64&>(entry->zoom)).load(std::memory_order_relaxed);
}
inline void entry_set_zoom(FileEntry* entry, f64 zoom) {
    std::atomic_ref<f64>(entry->zoom).store(zoom, std::memory_order_relaxed);
}
// Read scaled_for with this before reading the scaled pixels.
inline f64 frame_scaled_for(const Frame* frame) {
    return std::atomic_ref<f64>(const_cast<f64&>(frame->scaled_for)).load(std::memory_order_acquire);
}
inline void frame_set_scaled_for(Frame* frame, f64 zoom) {
    std::atomic_ref<f64>(frame->scaled_for).store(zoom, std::memory_order_release);
}

// Creates worker_arena (32 MiB reserved, 1 MiB committed), catalogue_lock and the loader's
// sleep. Start-up, main thread, before the first open_file.
bool loader_init();
// Starts the loader thread (loader_worker); false, and no thread, when it cannot start.
// Start-up, main thread, once.
bool loader_start();
// The thread's body; never returns.
void loader_worker(Thread* self);
// Any thread: makes the worker run a pass soon; a wake is never lost.
void wake_loader();

// Releases the least recently used scaled pictures of catalogue entries other than keep, the
// file on show and the one asked for while the scaled half is over its limits. Takes
// catalogue_lock and budget_lock.
void scaled_budget_enforce(const FileEntry* keep);

// The scaled size of a width x height picture at zoom (rounded to the nearest, at least 0), and
// the filling of a block of that size: source shows the picture at source_scale of its natural
// size (1 for the full picture), and scaled gets it at zoom: the area average of
// scale_area_filter at the ratio zoom / source_scale, any ratio (the box and two-thirds filters
// serve 1/n and 2/3). Any thread; it allocates only the area filter's scratch.
void scaled_size_for(s64 width, s64 height, f64 zoom, s64* scaled_width, s64* scaled_height);
void scaled_fill(const Bitmap& source, f64 source_scale, f64 zoom, const Bitmap& scaled);
