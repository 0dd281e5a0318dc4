// The folder listing on a folder of 50 000 files, most of them no pictures: the listing pass
// from open_file to the published display list, beside one bare walk of the same folder (the
// time the system takes to list it at all), and the sniffing that follows it on the loader
// thread until the pictures known only by their content have joined. And the refresh pass that
// takes in a rename of all 100 000 pictures of an open folder, beside the listing pass of it. The
// folders are made once in the temporary folder and kept.
#include <stdio.h>

#include <filesystem>
#include <string>

#include "bench_pair.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_start.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "foundation/file.h"
#include "foundation/str.h"
#include "plugin_host.h"

namespace {

// What a PNG file begins with: enough to be known as one by its content.
const u8 PNG_HEAD[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

// The folder name in the temporary folder, filled by fill(folder) the first time and kept: a
// folder whose filling did not end is made again.
std::string folder_made_once(const char* name, void (*fill)(const std::string& folder)) {
    std::string folder = bench_temp_path(name);
    std::string done = folder + "/.made";
    if (std::filesystem::exists(done)) return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    fill(folder);
    write_entire_file(Str{(s64)done.size(), done.data()}, 0, "");
    return folder;
}

// 50 000 files: 9 000 PNG files, 1 000 pictures named without an extension and 40 000 others
// (logs, data, files without an extension), in no order the walk could make use of.
constexpr int PICTURES = 9000, UNNAMED_PICTURES = 1000, OTHERS = 40000;

void fill_listing_folder(const std::string& folder) {
    static const char* const other_names[] = {"log%05d.txt", "data%05d.dat", "note%05d"};
    char name[64];
    for (int i = 0; i < PICTURES + UNNAMED_PICTURES + OTHERS; i++) {
        int k = (int)((u64)i * 2654435761u % (u64)(PICTURES + UNNAMED_PICTURES + OTHERS));  // a permutation
        bool picture = k < PICTURES, unnamed = !picture && k < PICTURES + UNNAMED_PICTURES;
        if (picture) snprintf(name, sizeof name, "img%05d.png", k);
        else if (unnamed) snprintf(name, sizeof name, "cache%05d", k);
        else snprintf(name, sizeof name, other_names[k % 3], k);
        std::string path = folder + "/" + name;
        if (picture || unnamed) write_entire_file(Str{(s64)path.size(), path.data()}, sizeof PNG_HEAD, PNG_HEAD);
        else write_entire_file(Str{(s64)path.size(), path.data()}, 12, "some text...");
    }
}

const std::string& listing_folder() {
    static const std::string folder = folder_made_once("listing_50000_files", fill_listing_folder);
    return folder;
}

// The catalogue as start-up leaves it, with PNG registered (no plug-in is called: nothing is
// decoded here) and no worker thread: the passes run on the benchmark's thread.
void log_nowhere(void*, const char*, u64) {}

bool catalogue_ready() {
    static bool ready = false;
    if (!ready) {
        log_sink = log_nowhere;  // "Loading folder" at every open
        ready = catalogue_start(256ull << 20);
        format_add_flags(format_intern(STR("png")), FORMAT_HAS_PLUGIN);
    }
    return ready;
}

bool count_entry(void* context, Str, Str, u64, const DateTime*, bool) {
    ++*(s64*)context;
    return true;
}

// Opens the folder afresh at one of its pictures and runs the listing pass, as the loader does.
void open_and_list(const std::string& folder, Str name = STR("img00001.png")) {
    {
        MutexScope lock(&catalogue_lock);
        open_file(STR("/nowhere"), STR("x.png"));  // leaves the folder, so that it is opened anew
        open_file(Str{(s64)folder.size(), (char*)folder.data()}, name);
    }
    arena_reset(&worker_arena);
    folder_listing_pass();
}

void BM_listing_pass_50000(benchmark::State& state) {
    const std::string& folder = listing_folder();
    if (!catalogue_ready()) {
        state.SkipWithError("the catalogue cannot start");
        return;
    }
    s64 listed = 0;
    bench_pair(
        state,
        [&] {
            open_and_list(folder);
            listed = display_list.len;
        },
        [&] {
            s64 entries = 0;
            dir_walk(Str{(s64)folder.size(), (char*)folder.data()}, count_entry, &entries);
            benchmark::DoNotOptimize(entries);
        });
    state.counters["listed"] = benchmark::Counter((double)listed);
}

// From the published list to the one with the pictures named without an extension in it.
void BM_sniffing_after_listing_50000(benchmark::State& state) {
    const std::string& folder = listing_folder();
    if (!catalogue_ready()) {
        state.SkipWithError("the catalogue cannot start");
        return;
    }
    s64 listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        open_and_list(folder);
        state.ResumeTiming();
        while (true) {
            arena_reset(&worker_arena);
            if (!folder_sniff_step()) break;
        }
        listed = display_list.len;
    }
    state.counters["listed"] = benchmark::Counter((double)listed);
}

// 100 000 pictures, named a000000.png on or b000000.png on: each rename gives them the other names.
constexpr int RENAMED_PICTURES = 100000;

void fill_renaming_folder(const std::string& folder) {
    char name[64];
    for (int i = 0; i < RENAMED_PICTURES; i++) {
        snprintf(name, sizeof name, "/a%06d.png", i);
        std::string path = folder + name;
        write_entire_file(Str{(s64)path.size(), path.data()}, sizeof PNG_HEAD, PNG_HEAD);
    }
}

const std::string& renaming_folder() {
    static const std::string folder = folder_made_once("renaming_100000_pictures", fill_renaming_folder);
    return folder;
}

// The letter the folder's names begin with now.
char renaming_names(const std::string& folder) { return std::filesystem::exists(folder + "/a000000.png") ? 'a' : 'b'; }

void rename_all(const std::string& folder, char from, char to) {
    char old_name[64], new_name[64];
    for (int i = 0; i < RENAMED_PICTURES; i++) {
        snprintf(old_name, sizeof old_name, "/%c%06d.png", from, i);
        snprintf(new_name, sizeof new_name, "/%c%06d.png", to, i);
        std::filesystem::rename(folder + old_name, folder + new_name);
    }
}

// The refresh pass after every picture of the open folder was renamed, beside the listing pass
// of the folder as it is then (which leaves the folder listed afresh for the next rename).
void BM_refresh_after_renaming_100000(benchmark::State& state) {
    const std::string& folder = renaming_folder();
    if (!catalogue_ready()) {
        state.SkipWithError("the catalogue cannot start");
        return;
    }
    char first[16];
    auto list_afresh = [&] {
        snprintf(first, sizeof first, "%c000000.png", renaming_names(folder));
        open_and_list(folder, str_from(first));
    };
    list_afresh();
    s64 listed = 0, entries = 0;
    bench_pair_prepared(
        state,
        [&] {
            char from = renaming_names(folder);
            rename_all(folder, from, from == 'a' ? 'b' : 'a');
        },
        [&] {
            arena_reset(&worker_arena);
            folder_refresh_pass(nullptr, 0, false, nullptr);
            listed = display_list.len;
            entries = catalogue.len;
        },
        list_afresh);
    // The opened file, renamed away, stays in the list while it is current, failed as not found.
    state.counters["listed"] = benchmark::Counter((double)listed);
    state.counters["catalogue"] = benchmark::Counter((double)entries);
}

}  // namespace

BENCHMARK(BM_refresh_after_renaming_100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_listing_pass_50000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sniffing_after_listing_50000)->Unit(benchmark::kMillisecond);
