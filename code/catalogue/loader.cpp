// The loader thread's loop, its wake-up, and the scaling work for the file on show: the raster
// reduction (of the full picture, or of a reduced decode while the full one is still to come)
// into a reusable power-of-two block, the vector re-render through a plug-in, and the scaled
// half of the memory budget. Holds budget_lock for the whole raster scaling of one entry, so a
// release of that entry's pictures waits for it; a vector re-render runs with no lock but its
// plug-in's (a decode may make room for itself under a plug-in's lock) and is stored under the
// locks only if its entry is still the one on show. Takes catalogue_lock only for short steps
// and never while holding budget_lock.
#include "catalogue/loader.h"
#include <limits.h>
#include <math.h>
#include "catalogue/catalogue.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/scale_filters.h"
#include "foundation/log_sites.h"

OsMutex catalogue_lock;
Arena worker_arena = {};
WorkerSleep loader_sleep = {};
u64 scaled_count_limit = SCALED_COUNT_LIMIT;
u64 scaled_bytes_limit = SCALED_BYTES_LIMIT;

bool loader_init() {
    os_mutex_init(&catalogue_lock);
    worker_sleep_init(&loader_sleep);
    return arena_init(&worker_arena, 32ull << 20, 1ull << 20);
}

bool loader_start() { return worker_sleep_start(&loader_sleep, loader_worker); }

void wake_loader() { worker_wake(&loader_sleep); }

// ---------------------------------------------------------------- the scaled budget

void scaled_budget_enforce(const FileEntry* keep) {
    MutexScope catalogue_scope(&catalogue_lock);
    MutexScope budget_scope(&budget_lock);
    const FileEntry* shown = shown_file.load();
    const FileEntry* asked = current_file.load();
    while (scaled_count.load() > scaled_count_limit || scaled_bytes.load() > scaled_bytes_limit) {
        FileEntry* victim = nullptr;
        for (s64 i = 0; i < catalogue.len; i++) {
            FileEntry* entry = array_at<FileEntry>(catalogue, i);
            if (entry == keep || entry == shown || entry == asked || !entry->frame.scaled.pixels) continue;
            if (!victim || entry->last_used < victim->last_used) victim = entry;
        }
        if (!victim) break;
        Frame* frame = &victim->frame;
        scaled_count -= 1;
        scaled_bytes -= (u64)frame->scaled.size;
        frame_set_scaled_for(frame, 0);
        mem_free(frame->scaled.pixels);
        frame->scaled = Bitmap{};
    }
}

// ---------------------------------------------------------------- scaling work

// What the worker took from the file on show under the locks.
struct ScaleJob {
    FileEntry* entry;
    f64 zoom;
    bool vector;
    Str path;    // vector: the file's full path, in worker_arena
    s64 format;  // vector: its format index
    // vector: the entry's place, to find it again after the rendering (the catalogue may move
    // meanwhile), and its revision then.
    u64 generation;
    s64 index;
    u32 revision;
};

void scaled_size_for(s64 width, s64 height, f64 zoom, s64* scaled_width, s64* scaled_height) {
    s64 sw = scale_nearest((f64)width * zoom), sh = scale_nearest((f64)height * zoom);
    *scaled_width = sw < 0 ? 0 : sw;
    *scaled_height = sh < 0 ? 0 : sh;
}

// Raster: sizes the frame's scaled block for a width x height picture at zoom (reusing and
// growing the old one) and counts it in. Called with budget_lock held and scaled_for already 0,
// so nobody draws from the block meanwhile. False when no block can be had; the frame is then
// left without a scaled picture.
static bool prepare_reduction(Frame* frame, s64 width, s64 height, f64 zoom) {
    s64 sw, sh;
    scaled_size_for(width, height, zoom, &sw, &sh);
    u64 capacity = scale_capacity(4 * (u64)sw * (u64)sh);
    Bitmap* scaled = &frame->scaled;
    Allocator* a = thread_allocator();
    if (scaled->pixels) {
        if ((u64)scaled->size < capacity) {
            u8* grown = (u8*)a->realloc(a->user, scaled->pixels, capacity);
            if (!grown) {
                scaled_count -= 1;
                scaled_bytes -= (u64)scaled->size;
                a->free(a->user, scaled->pixels);
                *scaled = Bitmap{};
                return false;
            }
            scaled_bytes += capacity - (u64)scaled->size;
            scaled->pixels = grown;
            scaled->size = (s64)capacity;
        }
        scaled->width = sw;
        scaled->height = sh;
        return true;
    }
    u8* block = (u8*)a->alloc(a->user, capacity);
    if (!block) return false;
    *scaled = Bitmap{sw, sh, block, (s64)capacity};
    scaled_count += 1;
    scaled_bytes += capacity;
    return true;
}

void scaled_fill(const Bitmap& source, f64 source_scale, f64 zoom, const Bitmap& scaled) {
    f64 ratio = zoom / source_scale;
    if (scaled.width < 1 || scaled.height < 1 || !(ratio > 0)) return;
    // 1/n and 2/3 go to the faster filters that give the area filter's bytes there; the tolerance
    // only absorbs the rounding of the zoom's own division.
    f64 inverse = 1.0 / ratio;
    s64 n = inverse < 1e15 ? scale_nearest(inverse) : 0;
    if (n >= 1 && fabs(ratio * (f64)n - 1.0) < 1e-9) {
        scale_box_filter(source.pixels, source.width, source.height, scaled.pixels, scaled.width, scaled.height, n);
    } else if (fabs(ratio * 1.5 - 1.0) < 1e-9 && scaled.width > 1 && scaled.height > 1) {
        scale_two_thirds_filter(source.pixels, source.width, source.height, scaled.pixels, scaled.width, scaled.height);
    } else if (!scale_area_filter(source.pixels, source.width, source.height, scaled.pixels, scaled.width,
                                  scaled.height, ratio)) {
        // No scratch for the area filter: boxes of the nearest whole factor still fill the block.
        scale_box_filter(source.pixels, source.width, source.height, scaled.pixels, scaled.width, scaled.height,
                         n < 1 ? 1 : n);
    }
}

// The scale at which a reduced decode shows its picture.
static f64 reduced_scale(const FileEntry* entry) {
    return entry->width > 0 ? (f64)entry->reduced.width / (f64)entry->width : 1.0;
}

// Vector: renders the file at zoom through the first plug-in whose first record for the
// extension is a vector one. Runs with no lock held. The rendering, R/B-swapped, goes to *out.
static bool render_vector(const ScaleJob& job, Bitmap* out) {
    Str file = read_entire_file(job.path);
    if (!file.data) {
        log_prefix(LOG_RENDER_UNREADABLE);
        log_printf("Failed to load image from path.\n");
        return false;
    }
    PluginDecode decode;
    DecodeRequest request = {job.zoom, true, 0, 0};
    bool ok = plugin_decode(job.format, file, request, RENDER_VECTOR_LOG, &decode);
    if (ok) {
        const PluginImage& image = decode.image;
        for (s64 i = 1; i < image.frame_count; i++) mem_free(image.frames[i].pixels);
        *out = Bitmap{image.width, image.height, image.frames[0].pixels, 4 * image.width * image.height};
    }
    scratch_reset(0);
    file_data_free(file);
    if (ok) swap_red_blue(out->pixels, out->width * out->height);
    return ok;
}

// Whether the entry's scaled picture is to be made anew for zoom: a still raster picture shown
// smaller than its full (or its reduced) picture, or a vector one at any zoom but 1.
static bool scaling_wanted(const FileEntry* entry, f64 zoom) {
    if (!(zoom > 0) || zoom == entry->frame.scaled_for) return false;
    if (entry->state == FILE_REDUCED) return entry->reduced.pixels && zoom < reduced_scale(entry);
    if (entry->state != FILE_LOADED) return false;
    if (entry->flags & FILE_VECTOR) return zoom != 1.0;
    return zoom < 1.0 && entry->frame_count == 1;
}

// Takes the scaling job for the file on show, or false when there is nothing to do. On true
// the frame's scaled_for is 0: it was cleared under catalogue_lock, so a drawing that still used
// the old scaled picture has finished; for a raster job budget_lock is held (the caller releases
// it), for a vector one no lock.
static bool take_job(ScaleJob* job) {
    MutexScope catalogue_scope(&catalogue_lock);
    FileEntry* entry = shown_file.load();
    if (!entry) return false;
    os_mutex_enter(&budget_lock);
    Frame* frame = &entry->frame;
    f64 zoom = entry_zoom(entry);
    bool vector = entry->state == FILE_LOADED && (entry->flags & FILE_VECTOR) != 0;
    bool wanted = scaling_wanted(entry, zoom);
    if (!wanted) {
        os_mutex_leave(&budget_lock);
        return false;
    }
    frame_set_scaled_for(frame, 0);
    *job = ScaleJob{entry, zoom, vector, {}, entry->format, folder_generation,
                    entry - array_at<FileEntry>(catalogue, 0), entry->revision};
    if (vector) {
        // The open folder may change once catalogue_lock is released.
        Str parts[] = {entry->folder.data ? entry->folder : STR(""), STR("/"), entry->name, {}};
        job->path = str_concat(&worker_arena, parts);
        os_mutex_leave(&budget_lock);
    }
    return true;
}

// Vector: stores a rendering as the scaled picture of the job's entry, when that is still the
// file on show as it was when the job was taken, and enforces the scaled half; otherwise frees
// it. True when stored.
static bool store_rendering(const ScaleJob& job, Bitmap rendering) {
    MutexScope catalogue_scope(&catalogue_lock);
    MutexScope budget_scope(&budget_lock);
    FileEntry* entry = job.generation == folder_generation && job.index < catalogue.len
                           ? array_at<FileEntry>(catalogue, job.index)
                           : nullptr;
    if (!entry || entry != shown_file.load() || entry->state != FILE_LOADED || !(entry->flags & FILE_VECTOR) ||
        entry->revision != job.revision || frame_scaled_for(&entry->frame) != 0) {
        mem_free(rendering.pixels);
        return false;
    }
    // scaled_for has been 0 since take_job, under catalogue_lock: nobody draws from the old
    // block any more.
    Frame* frame = &entry->frame;
    Bitmap old = frame->scaled;
    frame->scaled = rendering;
    if (old.pixels) {
        scaled_bytes -= (u64)old.size;
        mem_free(old.pixels);
    } else {
        scaled_count += 1;
    }
    scaled_bytes += (u64)rendering.size;
    entry->last_used = (u64)total_ms.load(std::memory_order_relaxed);
    frame_set_scaled_for(frame, job.zoom);
    scaled_budget_enforce(entry);
    return true;
}

// One scaling step for the file on show; true when it produced a picture.
static bool scale_shown_file() {
    ScaleJob job;
    if (!take_job(&job)) return false;
    FileEntry* entry = job.entry;
    Frame* frame = &entry->frame;
    bool produced = false;
    if (job.vector) {
        Bitmap rendering = {};
        produced = job.path.data && render_vector(job, &rendering) && store_rendering(job, rendering);
        if (produced) catalogue_tell(CATALOGUE_PICTURE_READY);
        return produced;
    }
    bool reduced = entry->state == FILE_REDUCED;
    const Bitmap& source = reduced ? entry->reduced : frame->full;
    if (prepare_reduction(frame, entry->width, entry->height, job.zoom)) {
        scaled_fill(source, reduced ? reduced_scale(entry) : 1.0, job.zoom, frame->scaled);
        produced = true;
        entry->last_used = (u64)total_ms.load(std::memory_order_relaxed);
        frame_set_scaled_for(frame, job.zoom);
    }
    os_mutex_leave(&budget_lock);
    if (!produced) return false;
    scaled_budget_enforce(entry);
    catalogue_tell(CATALOGUE_PICTURE_READY);
    return true;
}

// ---------------------------------------------------------------- watching the open folder
//
// The watch follows the open folder (none for a given list) and is remade when another opens,
// before that folder's listing pass, so nothing that happens after the listing is missed. A
// change starts a settling time: the pass runs once the folder has been quiet for
// SETTLE_QUIET_MS, or SETTLE_LONGEST_MS after the first change of a burst that goes on, so a
// copy of many files costs a few refresh passes rather than one for each file. The changes a
// pass was told of while it walked wait for another pass as new changes would, and so does a
// pass that published nothing (the folder kept changing while it was walked).
// While the open folder is away (removed, or renamed), the nearest folder above it that exists
// is watched for the folders made or renamed in it; once the open folder can be watched again,
// it is, and it is listed afresh. Nothing is looked at on a timer, but when no folder on the way
// can be watched at all (no watches left), and then only every WATCH_RETRY_MS.

namespace {

constexpr u64 SETTLE_QUIET_MS = 120;
constexpr u64 SETTLE_LONGEST_MS = 1000;
constexpr s64 REPORTED_NAMES_LIMIT = 4096;  // more than these: the times alone tell
constexpr u64 WATCH_RETRY_MS = 5000;
// Looks from the open folder upwards, when a folder on the way was made meanwhile, before the
// watch is left to WATCH_RETRY_MS.
constexpr int WATCH_AGAIN_TRIES = 8;

enum WatchMode : u8 {
    WATCH_NONE,    // nothing: a given list, or no folder on the way can be watched (see retry)
    WATCH_FOLDER,  // the open folder's files
    WATCH_RETURN,  // the folders made in the nearest folder above the open one, while it is away
};

// Changes noted for a refresh pass: the names reported and whether none were lost.
struct NotedNames {
    Arena arena;
    Array names;  // Str
    bool whole;
};

struct FolderWatching {
    OsFolderWatch watch;
    WatchMode mode;
    u64 generation;  // the folder_generation the watch was made for
    bool made;       // generation is valid
    Arena path_arena;  // folder
    Str folder;        // the open folder; empty for a given list
    bool retry;        // WATCH_NONE with a folder: watching it is tried again at retry_ms
    u64 retry_ms;
    // The changes waiting for the refresh pass, and when the first and the last arrived.
    bool waiting;
    u64 first_ms, last_ms;
    NotedNames noted;   // emptied by each refresh pass that published
    NotedNames during;  // what the pass itself was told while it walked
};
FolderWatching watching = {};

u64 now_ms() { return os_counter() / (counter_frequency / 1000 ? counter_frequency / 1000 : 1); }

void noted_add(NotedNames* noted, Str name) {
    Str copy = noted->names.len < REPORTED_NAMES_LIMIT ? arena_copy_str(&noted->arena, name) : Str{};
    if (!copy.data || !array_push(&noted->names, sizeof(Str), &copy)) noted->whole = false;
}

void noted_clear(NotedNames* noted) {
    noted->names.len = 0;
    arena_reset(&noted->arena);
    noted->whole = true;
}

// The folder path lies in, or the empty Str at the top: "/a/b" gives "/a", "/a" gives "/",
// "C:/a" gives "C:/"; a root ("/", "C:/"), a share ("//host/share") and a bare name have none.
Str folder_above(Str path) {
    if (path.len == 0 || path.data[path.len - 1] == '/') return Str{};
    s64 slash = path.len - 1;
    while (slash >= 0 && path.data[slash] != '/') --slash;
    if (slash < 0) return Str{};
    if (path.len > 2 && path.data[0] == '/' && path.data[1] == '/') {
        s64 slashes = 0;
        for (s64 i = 2; i < slash; i++) slashes += path.data[i] == '/';
        if (slashes == 0) return Str{};
    }
    if (slash == 0 || path.data[slash - 1] == ':') return Str{slash + 1, path.data};
    return Str{slash, path.data};
}

// Watches the open folder, or, when it cannot be, the nearest folder above it that exists for
// the folders made in it. True when the open folder itself is watched.
bool watch_again() {
    os_folder_unwatch(&watching.watch);
    watching.mode = WATCH_NONE;
    watching.retry = false;
    for (int attempt = 0; attempt < WATCH_AGAIN_TRIES; attempt++) {
        if (os_folder_watch(&watching.watch, watching.folder)) {
            watching.mode = WATCH_FOLDER;
            return true;
        }
        bool made_meanwhile = false;
        Str below = watching.folder;
        for (Str above = folder_above(below); above.len > 0; below = above, above = folder_above(above)) {
            if (!os_folder_watch(&watching.watch, above, OS_WATCH_FOLDERS)) continue;
            // The folder below may have been made between the look for it and this watch, which
            // would then never tell of it.
            OsPathInfo info;
            made_meanwhile = os_path_info(below, &info) && info.is_folder;
            if (!made_meanwhile) {
                watching.mode = WATCH_RETURN;
                return false;
            }
            os_folder_unwatch(&watching.watch);
            break;
        }
        if (!made_meanwhile) break;
    }
    watching.retry = true;
    watching.retry_ms = now_ms() + WATCH_RETRY_MS;
    return false;
}

// Makes the watch follow the open folder.
void watch_follow() {
    u64 generation = 0;
    Str folder = {};
    {
        MutexScope lock(&catalogue_lock);
        generation = folder_generation;
        if (watching.made && generation == watching.generation) return;
        arena_reset(&watching.path_arena);
        if (!given_list.load() && open_folder.data && open_folder.len > 0)
            folder = arena_copy_str(&watching.path_arena, open_folder);
    }
    os_folder_unwatch(&watching.watch);
    watching.mode = WATCH_NONE;
    watching.retry = false;
    watching.folder = folder;
    watching.generation = generation;
    watching.made = true;
    watching.waiting = false;
    noted_clear(&watching.noted);
    if (!folder.data) return;
    // Not there (yet): its arrival is watched for, and it is listed afresh when it comes.
    if (!watch_again()) log_printf("Not watching folder [%.*s]\n", (int)folder.len, folder.data);
}

void note_name(void* context, Str name) {
    (void)context;
    noted_add(&watching.noted, name);
}
void note_nothing(void* context, Str) { *(bool*)context = true; }

// Changes wait for the refresh pass from now.
void changes_arrived(u64 now) {
    if (!watching.waiting) watching.first_ms = now;
    watching.waiting = true;
    watching.last_ms = now;
}

// FolderChangesSince for the refresh pass: what the watch of the open folder tells while the
// pass runs, handed to the pass and kept in watching.during as well.
struct DuringReport {
    void (*report)(void* context, Str name);
    void* context;
};
void note_during(void* context, Str name) {
    DuringReport* during = (DuringReport*)context;
    noted_add(&watching.during, name);
    during->report(during->context, name);
}
bool changes_during_pass(void (*report)(void* context, Str name), void* context) {
    if (watching.mode != WATCH_FOLDER) return true;
    DuringReport during = {report, context};
    bool whole = os_folder_changes(&watching.watch, note_during, &during);
    if (!whole) watching.during.whole = false;
    return whole && watching.during.whole;
}

// How long until the refresh pass is due, 0 when it is; or until watching is tried again
// (OS_WAIT_FOREVER: neither is waited for).
u32 watch_due_in(u64 now) {
    u64 wait = OS_WAIT_FOREVER;
    if (watching.mode == WATCH_NONE && watching.retry) wait = watching.retry_ms > now ? watching.retry_ms - now : 0;
    if (watching.waiting) {
        u64 quiet_at = watching.last_ms + SETTLE_QUIET_MS, latest = watching.first_ms + SETTLE_LONGEST_MS;
        u64 due = quiet_at < latest ? quiet_at : latest;
        u64 pass_in = due > now ? due - now : 0;
        if (pass_in < wait) wait = pass_in;
    }
    return (u32)wait;
}

// Takes what the watch reported; runs the refresh pass once the changes have settled. Returns
// how long to sleep at most before looking again (OS_WAIT_FOREVER while nothing waits).
u32 watch_changes() {
    u64 now = now_ms();
    if (watching.mode == WATCH_FOLDER) {
        s64 before = watching.noted.names.len;
        bool whole = os_folder_changes(&watching.watch, note_name, nullptr);
        if (!whole) watching.noted.whole = false;
        if (watching.noted.names.len != before || !whole) changes_arrived(now);
        // The open folder itself went: the pass lists what is left of it (nothing, unless it is
        // back already), and its return is watched for.
        if (!os_folder_watching(&watching.watch)) watch_again();
    } else if (watching.mode == WATCH_RETURN || watching.retry) {
        bool look = false;
        if (watching.mode == WATCH_RETURN) {
            // Any folder made up there may be the way back (a folder's name may come in another
            // letter case where case does not count): the open folder is looked for again.
            bool whole = os_folder_changes(&watching.watch, note_nothing, &look);
            look = look || !whole || !os_folder_watching(&watching.watch);
        } else {
            look = now >= watching.retry_ms;
        }
        // Back: listed afresh, as after changes that were lost.
        if (look && watch_again()) {
            watching.noted.whole = false;
            changes_arrived(now);
        }
    }
    u32 due_in = watch_due_in(now);
    if (!watching.waiting || due_in > 0) return due_in;

    noted_clear(&watching.during);
    bool published = folder_refresh_pass(array_at<Str>(watching.noted.names, 0), watching.noted.names.len,
                                         watching.noted.whole, changes_during_pass);
    if (published) noted_clear(&watching.noted);
    watching.waiting = false;
    // What the pass was told while it walked waits for the next one (which finds it taken in,
    // when it published), with the rest when it did not publish.
    for (s64 i = 0; i < watching.during.names.len; i++) noted_add(&watching.noted, *array_at<Str>(watching.during.names, i));
    if (!watching.during.whole) watching.noted.whole = false;
    if (!published || watching.during.names.len > 0 || !watching.during.whole) changes_arrived(now_ms());
    noted_clear(&watching.during);
    if (watching.mode == WATCH_FOLDER && !os_folder_watching(&watching.watch)) {
        // It went while the pass ran: the pass comes again, and lists what is left.
        watching.noted.whole = false;
        changes_arrived(now_ms());
        watch_again();
    }
    return watch_due_in(now_ms());
}

}  // namespace

// ---------------------------------------------------------------- the loop

void loader_worker(Thread* self) {
    worker_sleep_begin(&loader_sleep, self);
    arena_init(&watching.path_arena, 1ull << 20, 64ull << 10);
    arena_init(&watching.noted.arena, 16ull << 20, 64ull << 10);
    arena_init(&watching.during.arena, 16ull << 20, 64ull << 10);
    watching.noted.names = array_create(sizeof(Str), 256);
    watching.during.names = array_create(sizeof(Str), 256);
    watching.noted.whole = watching.during.whole = true;
    for (;;) {
        u64 seen = loader_sleep.wake_count.load();
        arena_reset(&worker_arena);
        watch_follow();
        if (rescan_requested.load()) folder_listing_pass();
        if (scale_shown_file()) continue;
        // The sniffing goes on a batch at a time, the watch and the scaling looked at between.
        bool sniffing = folder_sniff_step();
        u32 timeout = watch_changes();
        if (sniffing) continue;
        worker_sleep_until_woken(&loader_sleep, seen, &watching.watch, timeout);
    }
}
