// The decoder thread's loop and its one step: the job is chosen and its entry named by position
// under catalogue_lock, the file is decoded with no catalogue lock held (the listing may move the
// catalogue meanwhile, open_file may replace it), and the result is committed under
// catalogue_lock to the entry at that position, unless another folder was opened meanwhile.
#include "catalogue/decoder.h"
#include "catalogue/catalogue.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/scale_filters.h"
#include "foundation/counter.h"
#include "foundation/str.h"

WorkerSleep decoder_sleep = {};
std::atomic<s64> fit_box_width{0}, fit_box_height{0};
std::atomic<u32> decode_quiet_ms{DECODE_QUIET_MS};

// The job's name and path; emptied at every step.
static Arena decoder_arena = {};

// A look-ahead picture the budget could not hold is not tried again while the same file is
// current: the catalogue position, revision and folder of that current file (the place may
// later go to another file, with another revision). Only decode_step uses it.
static s64 refused_for_index = -1;
static u32 refused_for_revision = 0;
static u64 refused_for_generation = 0;

bool decoder_init() {
    worker_sleep_init(&decoder_sleep);
    return arena_init(&decoder_arena, 8ull << 20, 64ull << 10);
}

bool decoder_start() { return worker_sleep_start(&decoder_sleep, decoder_worker); }

void wake_decoder() { worker_wake(&decoder_sleep); }

namespace {

enum JobKind : u8 {
    JOB_ASKED,      // the file asked for, which has nothing to show yet
    JOB_FULL,       // the full picture of the file asked for, after its reduced one
    JOB_LOOK_AHEAD  // a file around the one on show
};

struct DecodeJob {
    JobKind kind;
    u64 generation;  // folder_generation when the job was taken
    s64 index;       // the entry's position in the catalogue
    u32 revision;    // the entry's revision: a change to the file seen meanwhile voids the decode
    s64 format;
    Str name, path;  // copies in decoder_arena
    DecodeRequest request;
    f64 zoom;        // JOB_FULL: the zoom the file is shown at, for a scaled picture made at once
};

// A file written again since its pictures were made is decoded again; until then it shows
// what it has.
bool needs_decode(const FileEntry* entry) {
    return entry->state == FILE_LISTED || entry->state == FILE_UNLOADED || entry->state == FILE_REDUCED ||
           (entry->flags & FILE_STALE);
}

// The files to decode ahead, in order: the next in the direction of travel, the one after it,
// and the one behind; null where the list has no such other file. catalogue_lock held.
struct LookAhead {
    FileEntry* entries[3];
};
LookAhead look_ahead_entries() {
    LookAhead ahead = {};
    s64 count = display_list.len;
    if (!list_ready.load(std::memory_order_acquire) || count < 2) return ahead;
    s64 at = current_index.load(), direction = step_direction.load() < 0 ? -1 : +1;
    if (at < 0 || at >= count) return ahead;
    const s64 offsets[3] = {direction, 2 * direction, -direction};
    FileEntry* asked = current_file.load();
    for (int k = 0; k < 3; k++) {
        s64 i = ((at + offsets[k]) % count + count) % count;
        FileEntry* entry = *array_at<FileEntry*>(display_list, i);
        bool repeated = entry == asked;
        for (int j = 0; j < k; j++) repeated = repeated || ahead.entries[j] == entry;
        if (!repeated) ahead.entries[k] = entry;
    }
    return ahead;
}

s64 catalogue_position(const FileEntry* entry) { return entry - array_at<FileEntry>(catalogue, 0); }

// How long until the work held back for the quiet time is due; 0 when it is due now.
u32 quiet_left_ms() {
    u64 waited_us = counter_elapsed_us((s64)asked_since_ticks.load(), (s64)os_counter(), counter_frequency);
    u64 quiet_us = (u64)decode_quiet_ms.load() * 1000;
    return waited_us >= quiet_us ? 0 : (u32)((quiet_us - waited_us + 999) / 1000);
}

// Chooses the job under catalogue_lock; false when there is nothing to decode now, with
// *due_in_ms the time until a held-back job is due (0: none).
bool take_job(DecodeJob* job, u32* due_in_ms) {
    *due_in_ms = 0;
    MutexScope lock(&catalogue_lock);
    FileEntry* asked = current_file.load();
    if (!asked) return false;
    FileEntry* entry = nullptr;
    *job = DecodeJob{};
    job->request = DECODE_WHOLE;
    bool hold_back = asked->state == FILE_REDUCED || (!needs_decode(asked) && asked == shown_file.load());
    if (hold_back && (*due_in_ms = quiet_left_ms()) > 0) return false;
    if (needs_decode(asked)) {
        entry = asked;
        job->kind = asked->state == FILE_REDUCED && !(asked->flags & FILE_STALE) ? JOB_FULL : JOB_ASKED;
        job->zoom = entry_zoom(asked);
        s64 box_width = fit_box_width.load(), box_height = fit_box_height.load();
        // A file to be fitted when it first shows is asked for a reduced picture first.
        if (job->kind == JOB_ASKED && (asked->flags & FILE_FRESH) && box_width > 0 && box_height > 0) {
            job->request.box_width = box_width;
            job->request.box_height = box_height;
        }
    } else if (asked == shown_file.load()) {
        if (catalogue_position(asked) == refused_for_index && asked->revision == refused_for_revision &&
            folder_generation == refused_for_generation)
            return false;
        LookAhead ahead = look_ahead_entries();
        for (FileEntry* candidate : ahead.entries) {
            if (candidate && needs_decode(candidate)) {
                entry = candidate;
                break;
            }
        }
        if (!entry) return false;
        job->kind = JOB_LOOK_AHEAD;
    } else {
        return false;
    }
    job->generation = folder_generation;
    job->index = catalogue_position(entry);
    job->revision = entry->revision;
    job->format = entry->format;
    job->name = arena_copy_str(&decoder_arena, entry->name);
    Str parts[] = {entry->folder.data ? entry->folder : STR(""), STR("/"), entry->name, {}};
    job->path = str_concat(&decoder_arena, parts);
    return true;
}

// A full still picture about to replace a reduced one on show gets its scaled picture for the
// zoom it is shown at before the commit, so that the view goes from one averaged picture to the
// other and never shows the full picture sampled meanwhile.
void make_scaled_with_decode(DecodedFile* decoded, f64 zoom) {
    Bitmap& full = decoded->frame.full;
    if (!full.pixels || decoded->frame_count != 1 || (decoded->flags & FILE_VECTOR) || !(zoom > 0 && zoom < 1)) return;
    s64 sw, sh;
    scaled_size_for(full.width, full.height, zoom, &sw, &sh);
    u64 capacity = scale_capacity(4 * (u64)sw * (u64)sh);
    u8* block = (u8*)mem_realloc(nullptr, capacity);
    if (!block) return;
    Bitmap scaled = {sw, sh, block, (s64)capacity};
    scaled_fill(full, 1.0, zoom, scaled);
    decoded->frame.scaled = scaled;
    decoded->frame.scaled_for = zoom;
}

// What the budget leaves alone for a decode of entry: the files asked for, on show and shown
// before, the look-ahead pictures that come before entry, and entry itself. catalogue_lock held.
BudgetKeep keep_for_entry(const FileEntry* entry) {
    BudgetKeep keep = {{current_file.load(), shown_file.load(), previous_file.load(), entry}, 4};
    LookAhead ahead = look_ahead_entries();
    s64 rank = 0;
    while (rank < 3 && ahead.entries[rank] != entry) rank++;
    for (s64 k = 0; k < rank && rank < 3; k++)
        if (ahead.entries[k]) keep.entries[keep.count++] = ahead.entries[k];
    return keep;
}

// The same for the job a decode is making room for, while it runs: its entry is found again by
// its position, and is none once another folder opened.
void keep_for_job(const void* user, BudgetKeep* keep) {
    const DecodeJob& job = *(const DecodeJob*)user;
    const FileEntry* entry = job.generation == folder_generation && job.index < catalogue.len
                                 ? array_at<FileEntry>(catalogue, job.index)
                                 : nullptr;
    *keep = keep_for_entry(entry);
}

// Commits the decode to the job's entry under catalogue_lock, or frees it when the folder it
// belongs to is gone or the entry no longer waits for it.
void commit(const DecodeJob& job, DecodedFile* decoded) {
    MutexScope lock(&catalogue_lock);
    FileEntry* entry = job.generation == folder_generation && job.index < catalogue.len
                           ? array_at<FileEntry>(catalogue, job.index)
                           : nullptr;
    if (!entry || !needs_decode(entry) || entry->revision != job.revision) {
        decoded_file_free(decoded);
        return;
    }
    // A decode the budget had no room for yet leaves the file as it was: still to be decoded.
    bool waits = decoded->failure == FAILURE_OVER_BUDGET && decoded->budget_no_room;
    if (!waits) entry->flags = (u8)(entry->flags & ~FILE_STALE);
    if (decoded->frame.scaled.pixels && entry_zoom(entry) != decoded->frame.scaled_for) {
        mem_free(decoded->frame.scaled.pixels);
        decoded->frame.scaled = Bitmap{};
        decoded->frame.scaled_for = 0;
    }
    FileEntry* asked = current_file.load();
    FileEntry* shown = shown_file.load();
    BudgetKeep keep = keep_for_entry(entry);
    bool is_asked = entry == asked;
    if (!decode_commit(entry, decoded, &keep, !is_asked)) {
        refused_for_index = asked ? catalogue_position(asked) : -1;
        refused_for_revision = asked ? asked->revision : 0;
        refused_for_generation = folder_generation;
    }
    if (is_asked && entry->state == FILE_FAILED && current_switched.load()) log_failed_image(LOG_SWITCH_FAILED, entry);
    if (is_asked || entry == shown) catalogue_tell(CATALOGUE_DECODED);
}

}  // namespace

bool decode_step(u32* due_in_ms) {
    arena_reset(&decoder_arena);
    DecodeJob job;
    u32 due = 0;
    bool taken = take_job(&job, &due);
    if (due_in_ms) *due_in_ms = due;
    if (!taken) return false;
    DecodedFile decoded;
    // A decode ahead of the user must fit within the budget beside what it keeps, or it waits.
    BudgetClaim claim = {keep_for_job, &job, job.kind == JOB_LOOK_AHEAD};
    decode_file(job.name, job.path, job.format, job.request, claim, &decoded);
    if (job.kind == JOB_FULL && decoded.failure == FAILURE_NONE) make_scaled_with_decode(&decoded, job.zoom);
    commit(job, &decoded);
    return true;
}

void decoder_worker(Thread* self) {
    worker_sleep_begin(&decoder_sleep, self);
    for (;;) {
        u64 seen = decoder_sleep.wake_count.load();
        u32 due_in_ms = 0;
        if (decode_step(&due_in_ms)) continue;
        if (due_in_ms > 0) {
            // Held-back work: look again when it is due, or at once when something is asked.
            // The sleep cannot be woken, so it is cut into short slices.
            for (u32 slept = 0; slept < due_in_ms && decoder_sleep.wake_count.load() == seen; slept += 5)
                os_sleep_ms(5);
            continue;
        }
        worker_sleep_until_woken(&decoder_sleep, seen);
    }
}
