// The shared variables of the open folder and open_file, which replaces the catalogue with the
// opened file and hands its decode to the decoder and the listing to the loader. Changes the
// catalogue and folder_arena only under catalogue_lock; never lists a folder nor decodes a file.
#include "catalogue/folder.h"
#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/navigation.h"
#include "foundation/str.h"

Str open_folder = {};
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

// The display-list position of the entry named name, or -1.
static s64 display_position(Str name) {
    FileEntry** entries = array_at<FileEntry*>(display_list, 0);
    for (s64 i = 0; i < display_list.len; i++)
        if (str_equal(entries[i]->name, name)) return i;
    return -1;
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
    s64 format = format_of_name(name);
    if (!(format_get(format).flags & FORMAT_HAS_PLUGIN)) return SWITCH_NOTHING;
    log_printf("Loading folder [%.*s]\n", (int)folder.len, folder.data ? folder.data : "");

    // budget_lock as well: the loader may be scaling one of the entries released here.
    MutexScope catalogue_scope(&catalogue_lock);
    MutexScope budget_scope(&budget_lock);
    list_ready.store(false);
    current_file.store(nullptr);
    shown_file.store(nullptr);
    previous_file.store(nullptr);
    current_index.store(0);
    step_direction.store(+1);
    current_switched.store(false);
    folder_generation += 1;
    FileEntry* entries = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < catalogue.len; i++) file_release_pictures(&entries[i]);
    catalogue.len = 0;
    if (retired_catalogue_block) {
        mem_free(retired_catalogue_block);
        retired_catalogue_block = nullptr;
    }
    arena_reset(&folder_arena);
    open_folder = arena_copy_str(&folder_arena, folder);
    FileEntry fresh = {};
    fresh.format = format;
    fresh.flags = FILE_FRESH;
    fresh.name = arena_copy_str(&folder_arena, name);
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
