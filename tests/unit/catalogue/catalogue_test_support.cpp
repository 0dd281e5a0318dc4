// The shared state every catalogue test starts from (scratch arena, locks, catalogue, format
// table, plug-in list), made once for the program, and the helpers of catalogue_test_support.h.
#include "catalogue_test_support.h"
#include <deque>
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_start.h"
#include "catalogue/file_decode.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/array.h"
#include "foundation/file.h"
#include "foundation/str.h"

namespace {

// Runs once, before the first test of the program. The ASSERT is a fatal failure, so when the
// start fails GoogleTest runs none of the tests.
struct CatalogueEnvironment : testing::Environment {
    void SetUp() override {
        ASSERT_TRUE(catalogue_start(256ull << 20));
    }
};
// Registered while globals are constructed, so before RUN_ALL_TESTS looks for environments.
// GoogleTest owns the object and deletes it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new CatalogueEnvironment);

// A deque leaves its elements where they are when it grows at the end, so the character pointers
// held by the entries stay valid. A vector would move the strings, and short ones keep their
// characters inside the object.
std::deque<std::string> entry_names;  // stable storage for FileEntry.name

}  // namespace

// Frees what the entries point to before the arrays that hold them, then makes both tables anew.
// Format indexes taken earlier, such as those in catalogue entries, no longer belong to the new
// table. The loop starts at 1 because entry 0 is the reserved one.
void registry_reset() {
    Allocator* allocator = thread_allocator();
    for (s64 i = 1; i < format_table.len; i++) {
        FormatEntry* entry = array_at<FormatEntry>(format_table, i);
        if (entry->ext.data) allocator->free(allocator->user, entry->ext.data);
    }
    allocator->free(allocator->user, format_table.data);
    for (s64 i = 0; i < plugin_list.len; i++) {
        Plugin* plugin = array_at<Plugin>(plugin_list, i);
        mem_free(plugin->name.data);
        mem_free(plugin->lock);  // no decode holds it between tests
    }
    allocator->free(allocator->user, plugin_list.data);
    format_table_init();
    plugin_list_init();
}

std::string test_plugin_folder(const char* folder) { return std::string(CATALOGUE_TEST_PLUGINS "/") + folder + "/"; }

void discover_test_plugins(const char* folder) {
    std::string path = test_plugin_folder(folder);
    plugin_discover(Str{(s64)path.size(), path.data()});
}

std::string plugin_file_name(const char* name) {
    Str ext = plugin_library_extension();
    return std::string(name) + "." + std::string(ext.data, (size_t)ext.len);
}

void catalogue_clear() {
    for (s64 i = 0; i < catalogue.len; i++) file_release_pictures(entry_at(i));
    EXPECT_EQ(decoded_count.load(), 0u);
    EXPECT_EQ(decoded_bytes.load(), 0u);
    EXPECT_EQ(decoded_taken.load(), 0u);
    EXPECT_EQ(scaled_count.load(), 0u);
    EXPECT_EQ(scaled_bytes.load(), 0u);
    catalogue.len = 0;
    entry_names.clear();
}

// Gives the new entry's index, so the first one added after a clear is 0. Zoom is set by hand
// because the zeroed entry would have 0.
s64 catalogue_add(const char* name) {
    const std::string& stored = entry_names.emplace_back(name);
    FileEntry entry = {};
    entry.name = Str{(s64)stored.size(), (char*)stored.c_str()};
    entry.format = format_of_name(entry.name);
    entry.zoom = 1.0;
    array_push(&catalogue, sizeof(FileEntry), &entry);
    return catalogue.len - 1;
}

FileEntry* entry_at(s64 index) { return array_at<FileEntry>(catalogue, index); }

std::string work_path(const std::string& name) { return std::string(CATALOGUE_TEST_WORK "/") + name; }

void write_bytes(const std::string& name, const std::vector<u8>& bytes) {
    std::string path = work_path(name);
    write_entire_file(Str{(s64)path.size(), path.data()}, (u32)bytes.size(), bytes.data());
}

void write_script(const std::string& name, TestScript script, const std::string& prefix) {
    memcpy(script.magic, TEST_SCRIPT_MAGIC, sizeof(TEST_SCRIPT_MAGIC));
    std::vector<u8> bytes(prefix.begin(), prefix.end());
    bytes.resize(prefix.size() + sizeof(script));
    memcpy(bytes.data() + prefix.size(), &script, sizeof(script));
    write_bytes(name, bytes);
}

// The entry's name is also its file name in the work folder. The result is left in the entry.
void load_entry(s64 index) {
    FileEntry* entry = entry_at(index);
    std::string path = work_path(std::string(entry->name.data, (size_t)entry->name.len));
    load_file(entry, Str{(s64)path.size(), path.data()});
}

// Sizes and the zoom are checked as well as the pointers, so a release that leaves an old number
// behind is noticed.
static bool frame_empty(const Frame& frame) {
    return !frame.full.pixels && !frame.scaled.pixels && frame.full.size == 0 && frame.scaled.size == 0 &&
           frame.scaled_for == 0;
}

void expect_totals_match_catalogue() {
    u64 count = 0, bytes = 0, scaled = 0, scaled_size = 0;
    auto add_frame = [&](const Frame& frame) {
        if (frame.full.pixels) bytes += (u64)frame.full.size;
        if (frame.scaled.pixels) scaled += 1, scaled_size += (u64)frame.scaled.size;
    };
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* entry = entry_at(i);
        std::string name(entry->name.data, (size_t)entry->name.len);
        if (entry->state != FILE_LOADED) {
            EXPECT_EQ(entry->frame_count, 0) << name;
            EXPECT_EQ(entry->frames, nullptr) << name;
            EXPECT_TRUE(frame_empty(entry->frame)) << name;
            continue;
        }
        count += 1;
        if (entry->frame_count == 1) {
            EXPECT_EQ(entry->frames, nullptr) << name;
            add_frame(entry->frame);
        } else {
            EXPECT_TRUE(frame_empty(entry->frame)) << name;
            for (s64 f = 0; f < entry->frame_count; f++) add_frame(entry->frames[f]);
        }
    }
    EXPECT_EQ(decoded_count.load(), count);
    EXPECT_EQ(decoded_bytes.load(), bytes);
    EXPECT_EQ(decoded_taken.load(), bytes) << "held by no decode under way";
    EXPECT_EQ(scaled_count.load(), scaled);
    EXPECT_EQ(scaled_bytes.load(), scaled_size);
}
