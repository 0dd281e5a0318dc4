// The open folder, the loader and the decoder under load: the main thread opens folders, steps
// through files, shows what arrived, changes zooms and reads pictures the way the compositor
// does, while the loader lists folders and makes scaled pictures and the decoder decodes the
// files asked for (reduced first pictures among them) and those ahead, with budgets small enough
// that releases happen all the time (a decode's too, as it allocates), and files of the open
// folders are written again, added, removed and renamed while the loader watches them (the
// refresh pass giving the places of the names gone to the new ones while the main thread steps
// through them). Bounded; ThreadSanitizer reports any race, and the budget totals must equal
// what is present at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/format_table.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/navigation.h"
#include "catalogue/plugin_discovery.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_start.h"
#include "foundation/file.h"
#include "foundation/str.h"

namespace {

std::atomic<u8> redraw_seen{0};

// What the viewer does with a file shown for the first time: it fits it (here always to 1/2),
// which wakes the loader. catalogue_lock held.
void fit_decoded(SwitchOutcome outcome) {
    FileEntry* file = shown_file.load();
    if (outcome != SWITCH_DECODED || !file) return;
    entry_set_zoom(file, 0.5);
    wake_loader();
}
// What the main loop does at the start of every pass: a file that arrived is shown.
void show_arrived() {
    MutexScope lock(&catalogue_lock);
    fit_decoded(show_current_if_ready());
}
void note_changes(u32 changes) { redraw_seen |= (u8)changes; }

void start_catalogue() {
    ASSERT_TRUE(catalogue_start(256ull << 20));
    plugin_discover(STR(BRISALUX_DIST_DIR "/plugins"));
    plugin_discover(STR(FOLDER_TSAN_PLUGINS));
    catalogue_notify = note_changes;
    ASSERT_TRUE(loader_start());
    ASSERT_TRUE(decoder_start());
}

std::vector<u8> ppm(int w, int h, int seed) {
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<u8> bytes(header.begin(), header.end());
    for (int i = 0; i < 3 * w * h; i++) bytes.push_back((u8)(i * 7 + seed * 31));
    return bytes;
}

struct TestFolder {
    std::string path;
    std::vector<std::string> names;
};

TestFolder make_folder(int k) {
    TestFolder folder{std::string(FOLDER_TSAN_WORK "/f") + std::to_string(k), {}};
    std::filesystem::create_directories(folder.path);
    const int sizes[][2] = {{40, 30}, {64, 48}, {30, 90}, {120, 80}, {9, 9}};
    for (int i = 0; i < 5; i++) {
        std::string name = "p" + std::to_string(i) + ".ppm";
        std::vector<u8> bytes = ppm(sizes[i][0], sizes[i][1], k + i);
        write_entire_file(str_from((folder.path + "/" + name).c_str()), (u32)bytes.size(), bytes.data());
        folder.names.push_back(name);
    }
    write_entire_file(str_from((folder.path + "/broken.ppm").c_str()), 3, "P6\n");
    // A drawing the size of the budget's fill: decoding it makes room under the plug-in's lock
    // that the loader takes to render it anew.
    write_entire_file(str_from((folder.path + "/shape.tvec").c_str()), 5, "54 54");
    // Slow pictures with a reduced decode: 64 x 48 in 3 ms, a quarter in less.
    write_entire_file(str_from((folder.path + "/slow1.tslow").c_str()), 7, "64 48 3");
    write_entire_file(str_from((folder.path + "/slow2.tslow").c_str()), 7, "80 40 2");
    // Pictures without an extension and files that are none: the loader sniffs them all.
    for (int i = 0; i < 2; i++) {
        std::vector<u8> bytes = ppm(24, 16, k + 10 + i);
        std::string name = "raw" + std::to_string(i);
        write_entire_file(str_from((folder.path + "/" + name).c_str()), (u32)bytes.size(), bytes.data());
        folder.names.push_back(name);
    }
    for (int i = 0; i < 20; i++)
        write_entire_file(str_from((folder.path + "/notes" + std::to_string(i) + ".txt").c_str()), 4, "text");
    folder.names.push_back("notes0.txt");
    folder.names.push_back("broken.ppm");
    folder.names.push_back("shape.tvec");
    folder.names.push_back("slow1.tslow");
    folder.names.push_back("slow2.tslow");
    return folder;
}

// What the compositor does with the file on show while it holds catalogue_lock, and the info
// bar with the file asked for.
u64 read_like_the_compositor() {
    MutexScope lock(&catalogue_lock);
    u64 sum = (u64)display_list.len;
    const FileEntry* named = current_file.load();
    if (named) sum += (u64)named->file_size + (u64)named->width;
    FileEntry* file = shown_file.load();
    if (file && file->state == FILE_REDUCED && file->reduced.pixels) sum += file->reduced.pixels[0];
    if (!file || file->state != FILE_LOADED || file->frame_count != 1) return sum;
    const Frame* frame = &file->frame;
    sum += frame->full.pixels[0];
    if (frame_scaled_for(frame) == entry_zoom(file) && frame->scaled.width > 0 && frame->scaled.height > 0) {
        const Bitmap& s = frame->scaled;
        sum += s.pixels[0] + s.pixels[4 * s.width * s.height - 1];
    }
    return sum;
}

void settle() {
    for (int round = 0; round < 4; round++) {
        ASSERT_TRUE(worker_settle(&decoder_sleep, 60000));
        show_arrived();
        ASSERT_TRUE(worker_settle(&loader_sleep, 60000));
    }
}

TEST(FolderStress, MainThreadLoaderAndDecoderShareTheCatalogue) {
    start_catalogue();
    std::vector<TestFolder> folders;
    for (int k = 0; k < 3; k++) folders.push_back(make_folder(k));
    decoded_count_limit = 3;
    // Small enough that a decode makes room as it allocates, under its plug-in's lock, while
    // the loader renders the vector file through the same plug-in.
    decoded_bytes_limit = 12 << 10;
    scaled_count_limit = 2;
    scaled_bytes_limit = 48 << 10;
    fit_box_width.store(16);
    fit_box_height.store(16);
    decode_quiet_ms.store(2);  // held-back work comes due within the run

    const f64 zooms[] = {0.5, 2.0 / 3.0, 1.0 / 3.0, 0.25, 1.0, 2.0, 3.0};
    std::mt19937 rng(5);
    u64 seen = 0;
    for (int i = 0; i < 1200; i++) {
        total_ms.store(16 * (s64)i);
        u32 action = rng() % 13;
        show_arrived();
        if (action == 0) {
            const TestFolder& folder = folders[rng() % folders.size()];
            const std::string& name = folder.names[rng() % folder.names.size()];
            MutexScope lock(&catalogue_lock);
            fit_decoded(open_file(str_from(folder.path.c_str()), str_from(name.c_str())));
        } else if (action <= 3) {
            s64 step = (rng() % 2) ? 1 : -1;
            MutexScope lock(&catalogue_lock);
            fit_decoded(switch_to_file(rng() % 4 == 0 ? (s64)(rng() % 9) - 1 : current_index.load() + step));
        } else if (action <= 6) {
            MutexScope lock(&catalogue_lock);
            FileEntry* file = shown_file.load();
            if (file) {
                entry_set_zoom(file, zooms[rng() % (sizeof(zooms) / sizeof(zooms[0]))]);
                wake_loader();
            }
        } else if (action == 10) {
            // A picture written again in place, at another size.
            const TestFolder& folder = folders[rng() % folders.size()];
            int n = (int)(rng() % 5), w = 8 + (int)(rng() % 40);
            std::vector<u8> bytes = ppm(w, 12, i);
            std::string path = folder.path + "/p" + std::to_string(n) + ".ppm";
            write_entire_file(str_from(path.c_str()), (u32)bytes.size(), bytes.data());
        } else if (action == 12) {
            // A picture renamed, and back again later.
            const TestFolder& folder = folders[rng() % folders.size()];
            std::string path = folder.path + "/p" + std::to_string(rng() % 5) + ".ppm";
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, path + ".renamed.ppm", ec);
            else std::filesystem::rename(path + ".renamed.ppm", path, ec);
        } else if (action == 11) {
            // A picture that comes and goes.
            const TestFolder& folder = folders[rng() % folders.size()];
            std::string path = folder.path + (rng() % 2 ? "/extra.ppm" : "/extra_raw");
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) {
                std::filesystem::remove(path, ec);
            } else {
                std::vector<u8> bytes = ppm(20, 20, i);
                write_entire_file(str_from(path.c_str()), (u32)bytes.size(), bytes.data());
            }
        } else {
            seen += read_like_the_compositor();
        }
        if (i % 4 == 0) os_sleep_ms(1);
        // Now and then a change in the open folder is followed by a quiet time long enough for
        // the watch's refresh pass to run before the main thread goes on.
        if (i % 200 == 199) {
            // The loader has taken up the folder opened last (its watch and its listing).
            ASSERT_TRUE(worker_settle(&loader_sleep, 60000));
            std::string open;
            {
                MutexScope lock(&catalogue_lock);
                if (open_folder.data) open.assign(open_folder.data, (size_t)open_folder.len);
            }
            std::vector<u8> bytes = ppm(30, 30, i);
            if (!open.empty()) write_entire_file(str_from((open + "/p0.ppm").c_str()), (u32)bytes.size(), bytes.data());
            os_sleep_ms(400);
        }
    }
    settle();
    EXPECT_GT(folder_refresh_count.load(), 0u) << "the folders' changes were never taken in";

    MutexScope lock(&catalogue_lock);
    MutexScope budget(&budget_lock);
    u64 count = 0, bytes = 0, scaled = 0, scaled_size = 0;
    for (s64 i = 0; i < catalogue.len; i++) {
        const FileEntry* e = array_at<FileEntry>(catalogue, i);
        if (e->state == FILE_LOADED) count += 1;
        if (e->frame.full.pixels) bytes += (u64)e->frame.full.size;
        if (e->frame.scaled.pixels) scaled += 1, scaled_size += (u64)e->frame.scaled.size;
        if (e->reduced.pixels) scaled += 1, scaled_size += (u64)e->reduced.size;
    }
    EXPECT_EQ(decoded_count.load(), count);
    EXPECT_EQ(decoded_bytes.load(), bytes);
    EXPECT_EQ(decoded_taken.load(), bytes) << "held by no decode under way";
    EXPECT_EQ(scaled_count.load(), scaled);
    EXPECT_EQ(scaled_bytes.load(), scaled_size);
    // Over the limit only by the files the budget keeps: asked for, on show, shown before, and
    // the two ahead of the one being decoded ahead.
    EXPECT_LE(count, 6u);
    fit_box_width.store(0);
    fit_box_height.store(0);
    EXPECT_NE(redraw_seen.load(), 0);
    (void)seen;
}

}  // namespace
