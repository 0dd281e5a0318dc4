// The shared variables of the open folder, open_file, which replaces the catalogue with the
// opened file and hands its decode to the decoder and the listing to the loader, and
// open_file_list, which replaces it with the files given. Changes the
// catalogue and folder_arena only under catalogue_lock; never lists a folder nor decodes a file.
#include "catalogue/folder.h"
#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/format_sniff.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/navigation.h"
#include "foundation/file.h"
#include "foundation/str.h"

Str open_folder = {};
std::atomic<bool> given_list{false};
std::atomic<u64> folder_refresh_count{0};
Arena folder_arena = {};
Array display_list = {};
std::atomic<FileEntry*> current_file{nullptr};
std::atomic<s64> current_index{0};
std::atomic<FileEntry*> shown_file{nullptr};
std::atomic<FileEntry*> previous_file{nullptr};
std::atomic<s32> step_direction{+1};
std::atomic<bool> current_switched{false};
std::atomic<u64> asked_since_ticks{0};
std::atomic<bool> list_ready{false};
std::atomic<bool> rescan_requested{false};
u64 folder_generation = 0;
void* retired_catalogue_block = nullptr;

bool folder_init() {
    bool ok = arena_init(&folder_arena, 64ull << 20, 1ull << 20);
    catalogue = array_create(sizeof(FileEntry), 4096);
    display_list = array_create(sizeof(FileEntry*), 4096);
    ok = loader_init() && ok;
    ok = decoder_init() && ok;
    return ok && catalogue.data && display_list.data;
}

Str folder_file_path(Str folder, Str name) {
    Allocator* a = thread_allocator();
    char* data = (char*)a->alloc(a->user, (u64)(folder.len + name.len + 2));
    if (!data) return Str{};
    if (folder.len) memcpy(data, folder.data, (size_t)folder.len);
    data[folder.len] = '/';
    if (name.len) memcpy(data + folder.len + 1, name.data, (size_t)name.len);
    data[folder.len + 1 + name.len] = 0;
    return Str{folder.len + 1 + name.len, data};
}

Str entry_file_path(const FileEntry* entry) { return folder_file_path(entry->folder, entry->name); }

void entry_release_name(FileEntry* entry) {
    if (!(entry->flags & FILE_OWN_NAME)) return;
    mem_free(entry->name.data);
    entry->name = Str{};
    entry->order_key = Str{};
    entry->flags = (u8)(entry->flags & ~FILE_OWN_NAME);
}

bool file_is_picture(Str path, s64 format) {
    if (format_get(format).flags & FORMAT_HAS_PLUGIN) return true;
    u8 head[FILE_SNIFF_BYTES];
    s64 got = path.data ? read_file_start(path, head, FILE_SNIFF_BYTES) : -1;
    const SniffedFormat* sniffed = got > 0 ? format_sniff(head, got) : nullptr;
    for (s64 i = 0; sniffed && i < sniffed->ext_count; i++)
        if (format_ext_has_plugin(str_from(sniffed->exts[i]))) return true;
    return false;
}

// The display-list position of the entry named name, or -1.
static s64 display_position(Str name) {
    MutexScope lock(&catalogue_lock);
    FileEntry** entries = array_at<FileEntry*>(display_list, 0);
    for (s64 i = 0; i < display_list.len; i++)
        if (str_equal(entries[i]->name, name)) return i;
    return -1;
}

// Empties the catalogue, folder_arena and the lists for another folder or list, with
// catalogue_lock held by the caller.
static void catalogue_empty() {
    // budget_lock as well: the loader may be scaling one of the entries released here.
    MutexScope budget_scope(&budget_lock);
    list_ready.store(false);
    given_list.store(false);
    display_list.len = 0;
    current_file.store(nullptr);
    shown_file.store(nullptr);
    previous_file.store(nullptr);
    current_index.store(0);
    step_direction.store(+1);
    current_switched.store(false);
    folder_generation += 1;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) {
        file_release_pictures(&entries[i]);
        entry_release_name(&entries[i]);
    }
    catalogue.len = 0;
    if (retired_catalogue_block) {
        mem_free(retired_catalogue_block);
        retired_catalogue_block = nullptr;
    }
    arena_reset(&folder_arena);
    open_folder = Str{};
}

SwitchOutcome open_file(Str folder, Str name) {
    // In the open folder a listed file is only switched to. Any other file opens the folder
    // afresh: one asked for while the listing pass runs (the display list is the loader's until
    // it ends; that pass is overtaken and a new one lists the folder for this file), and one the
    // listing did not see (it came later).
    if (str_equal(folder, open_folder) && list_ready.load(std::memory_order_acquire)) {
        s64 position = display_position(name);
        if (position >= 0) return switch_to_file(position);
    }
    if (str_equal(folder, open_folder)) {
        // Already the one being shown while the folder is listed (the pass may append meanwhile).
        MutexScope lock(&catalogue_lock);
        if (catalogue.len > 0 && str_equal(array_at<FileEntry>(catalogue, 0)->name, name)) return SWITCH_NOTHING;
    }
    if (name.len == 0) return SWITCH_NOTHING;
    s64 format = format_of_name(name);
    // A name no plug-in registered opens all the same, to be read by its content (or to say why
    // it cannot be); only a folder does not.
    if (!(format_get(format).flags & FORMAT_HAS_PLUGIN)) {
        Str path = folder_file_path(folder, name);
        OsPathInfo info;
        bool is_folder = path.data && os_path_info(path, &info) && info.is_folder;
        if (path.data) mem_free(path.data);
        if (!path.data || is_folder) return SWITCH_NOTHING;
    }
    log_printf("Loading folder [%.*s]\n", (int)folder.len, folder.data ? folder.data : "");

    MutexScope catalogue_scope(&catalogue_lock);
    catalogue_empty();
    open_folder = arena_copy_str(&folder_arena, folder);
    FileEntry fresh = {};
    fresh.format = format;
    fresh.flags = FILE_FRESH;
    fresh.folder = open_folder;
    fresh.name = arena_copy_str(&folder_arena, name);
    fresh.order_key = name_order_key(fresh.name, &folder_arena);
    fresh.zoom = 1.0;
    FileEntry* entry = (FileEntry*)array_push(&catalogue, sizeof(FileEntry), &fresh);
    current_file.store(entry);
    asked_since_ticks.store(os_counter());
    // The listing runs beside the decode: the list is ready about when the picture is.
    rescan_requested.store(true);
    wake_loader();
    wake_decoder();
    return SWITCH_PENDING;
}

// Splits path at its last '/' into folder and name (no '/': all name).
static void path_split(Str path, Str* folder, Str* name) {
    s64 slash = path.len - 1;
    while (slash >= 0 && path.data[slash] != '/') --slash;
    *folder = slash >= 0 ? Str{slash, path.data} : Str{};
    *name = Str{path.len - slash - 1, path.data + slash + 1};
}

SwitchOutcome open_file_list(const Str* paths, s64 count) {
    // Which files stay, before anything changes: the few bytes read of those no plug-in is
    // named for are read here, once.
    Allocator* a = thread_allocator();
    bool* keep = count > 0 ? (bool*)a->alloc_zeroed(a->user, (u64)count) : nullptr;
    if (!keep) return SWITCH_NOTHING;
    s64 kept = 0;
    for (s64 i = 0; i < count; i++) {
        Str folder, name;
        path_split(paths[i], &folder, &name);
        keep[i] = file_is_picture(paths[i], format_of_name(name));
        kept += keep[i];
    }
    // When none is a picture, the first stays alone, to say why it shows nothing.
    if (kept == 0) keep[0] = true, kept = 1;
    MutexScope lock(&catalogue_lock);
    log_printf("Loading %lli files given\n", (long long)kept);
    catalogue_empty();
    for (s64 i = 0; i < count; i++) {
        Str folder, name;
        path_split(paths[i], &folder, &name);
        s64 format = format_of_name(name);
        if (!keep[i]) continue;
        FileEntry fresh = {};
        fresh.format = format;
        fresh.flags = FILE_FRESH;
        fresh.folder = arena_copy_str(&folder_arena, folder);
        fresh.name = arena_copy_str(&folder_arena, name);
        fresh.zoom = 1.0;
        OsPathInfo info;
        if (os_path_info(paths[i], &info) && info.is_file) {
            fresh.file_size = (s64)info.size;
            fresh.modified = packed_time_from(datetime_from_os(info.time));
        }
        // The catalogue may move while it grows here; the list points into it only after.
        if (!array_push(&catalogue, sizeof(FileEntry), &fresh)) break;
    }
    a->free(a->user, keep);
    for (s64 i = 0; i < catalogue.len; i++) {
        FileEntry* entry = array_at<FileEntry>(catalogue, i);
        if (!array_push(&display_list, sizeof(FileEntry*), &entry)) break;
    }
    if (display_list.len == 0) return SWITCH_NOTHING;
    given_list.store(true);
    current_file.store(*array_at<FileEntry*>(display_list, 0));
    current_index.store(0);
    list_ready.store(true, std::memory_order_release);
    wake_decoder();
    return SWITCH_PENDING;
}

namespace {
struct FirstPicture {
    Arena* arena;
    FileEntry best;  // its name and order key, in arena
};
bool first_picture_callback(void* context, Str folder, Str name, u64, const DateTime*, bool is_folder) {
    FirstPicture* first = (FirstPicture*)context;
    if (is_folder) return true;
    FileEntry candidate = {};
    candidate.name = name;
    if (first->best.name.data && !entry_name_less(&candidate, &first->best)) return true;
    // A file no plug-in is named for is read only when it would come first.
    s64 format = format_of_name(name);
    if (!(format_get(format).flags & FORMAT_HAS_PLUGIN)) {
        Str parts[] = {folder, name, {}};  // the walk's folder ends with '/'
        u64 mark = first->arena->pos;
        Str path = str_concat(first->arena, parts);
        bool picture = path.data && file_is_picture(path, format);
        first->arena->pos = mark;
        first->arena->last = nullptr;
        if (!picture) return true;
    }
    first->best.name = arena_copy_str(first->arena, name);
    first->best.order_key = name_order_key(name, first->arena);
    return true;
}
}  // namespace

Str folder_first_picture(Str folder, Arena* arena) {
    FirstPicture first = {arena, {}};
    dir_walk(folder, first_picture_callback, &first);
    return first.best.name;
}
