// A list of given files (their order, several folders, a missing one, nothing watched) and the
// watch of the open folder on a real folder: files added, removed, renamed and written again
// while it is open, the current file removed, and a burst of many files taken in few passes.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_remove.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/navigation.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace {

// How long a change may take to show: a liveness bound far above the settling time, not a
// speed requirement.
constexpr int CHANGE_DEADLINE_MS = 20000;

// Waits until check (run under catalogue_lock) holds; false at the deadline.
bool eventually(const std::function<bool()>& check) {
    for (int waited = 0; waited < CHANGE_DEADLINE_MS; waited += 10) {
        {
            MutexScope lock(&catalogue_lock);
            if (check()) return true;
        }
        os_sleep_ms(10);
    }
    MutexScope lock(&catalogue_lock);
    return check();
}

std::vector<std::string> names_locked() {
    MutexScope lock(&catalogue_lock);
    return display_names();
}

// Leaves whatever is open, then opens name in folder and waits for its listing.
void open_listed(const std::string& folder, const char* name) {
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    loader_settle();
    open_shown(str_of(folder), str_from(name));
    workers_settle();
}

TEST(GivenList, StepsThroughTheFilesInTheOrderGivenAcrossFolders) {
    std::string one = fresh_folder("given_one"), two = fresh_folder("given_two");
    write_file(one + "/b.png", png_bytes(3, 3, 1));
    write_file(one + "/a.png", png_bytes(4, 4, 2));
    write_file(two + "/z.png", png_bytes(5, 5, 3));
    write_file(two + "/notes.txt", {'t'});
    std::vector<std::string> paths = {two + "/z.png", one + "/notes.txt", one + "/b.png", one + "/missing.png",
                                      two + "/z.png", one + "/a.png"};
    std::vector<Str> given;
    for (const std::string& p : paths) given.push_back(str_of(p));
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    loader_settle();
    arrive(open_file_list(given.data(), (s64)given.size()));
    workers_settle();

    // The text file is left out; the same file named twice is there twice; nothing is sorted.
    EXPECT_EQ(names_locked(), (std::vector<std::string>{"z.png", "b.png", "missing.png", "z.png", "a.png"}));
    EXPECT_TRUE(given_list.load());
    const struct {
        s64 width;         // of the file shown at that step, 0 for the missing one
        std::string folder;
    } steps[] = {{5, two}, {3, one}, {0, one}, {5, two}, {4, one}, {5, two}};
    for (size_t k = 0; k < std::size(steps); k++) {
        if (k > 0) switch_shown(current_index.load() + 1);
        FileEntry* file = shown();
        ASSERT_NE(file, nullptr) << "step " << k;
        EXPECT_EQ(std::string(file->folder.data, (size_t)file->folder.len), steps[k].folder) << "step " << k;
        if (steps[k].width == 0) {
            EXPECT_EQ(file->state, FILE_FAILED) << "step " << k;
            EXPECT_EQ(file->failure, FAILURE_NOT_FOUND) << "step " << k;
        } else {
            EXPECT_EQ(file->state, FILE_LOADED) << "step " << k;
            EXPECT_EQ(file->width, steps[k].width) << "step " << k;
        }
    }

    // A given list is not watched: a file made in one of its folders stays out of it.
    u64 passes = folder_refresh_count.load();
    write_file(one + "/c.png", png_bytes(2, 2, 4));
    os_sleep_ms(600);
    workers_settle();
    EXPECT_EQ(names_locked().size(), 5u);
    EXPECT_EQ(folder_refresh_count.load(), passes);

    // A file opened later (as one dropped on the window) opens its own folder again.
    open_shown(str_of(one), STR("b.png"));
    workers_settle();
    EXPECT_FALSE(given_list.load());
    EXPECT_EQ(names_locked(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST(FolderWatch, FilesAddedRemovedAndRenamedJoinOrLeaveTheListInNameOrder) {
    std::string folder = fresh_folder("watch_changes");
    write_file(folder + "/img2.png", png_bytes(2, 2, 1));
    write_file(folder + "/img10.png", png_bytes(10, 2, 2));
    open_listed(folder, "img10.png");
    ASSERT_EQ(names_locked(), (std::vector<std::string>{"img2.png", "img10.png"}));
    FileEntry* current = current_file.load();
    ASSERT_EQ(current_index.load(), 1);

    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> list;
        s64 index;  // of the current file, img10.png, afterwards
    };
    const Change changes[] = {
        {"added", [&] { write_file(folder + "/img3.png", png_bytes(3, 2, 3)); }, {"img2.png", "img3.png", "img10.png"}, 2},
        {"added after", [&] { write_file(folder + "/img11.png", png_bytes(11, 2, 4)); },
         {"img2.png", "img3.png", "img10.png", "img11.png"}, 2},
        {"not a picture", [&] { write_file(folder + "/img4.txt", {'t'}); }, {"img2.png", "img3.png", "img10.png", "img11.png"}, 2},
        {"removed", [&] { std::filesystem::remove(folder + "/img2.png"); }, {"img3.png", "img10.png", "img11.png"}, 1},
        {"renamed", [&] { std::filesystem::rename(folder + "/img11.png", folder + "/img1.png"); },
         {"img1.png", "img3.png", "img10.png"}, 2},
    };
    for (const Change& change : changes) {
        u64 passes = folder_refresh_count.load();
        change.make();
        // The pass the change brings, then what it made of it.
        EXPECT_TRUE(eventually([&] { return folder_refresh_count.load() > passes; })) << change.what;
        EXPECT_TRUE(eventually([&] { return display_names() == change.list; })) << change.what;
        EXPECT_EQ(current_file.load(), current) << change.what << ": the current file stays";
        EXPECT_EQ(current_index.load(), change.index) << change.what << ": its position follows";
        EXPECT_EQ(shown(), current) << change.what;
    }
    workers_settle();
    // What joined is decoded as any listed file is.
    switch_shown(0);
    ASSERT_EQ(name_of(shown()), "img1.png");
    EXPECT_EQ(shown()->state, FILE_LOADED);
    EXPECT_EQ(shown()->width, 11);
}

// Names beyond ASCII ("Ávila", "ébano") take their place in the alphabet wherever names are
// compared: the first picture of the folder, the listing, the watch's merge (which looks each
// listed file up among the files found by name: a file it missed would leave the list or fail as
// gone) and putting a file back.
TEST(FolderWatch, NamesBeyondAsciiKeepTheirPlaceThroughListingMergeAndRestore) {
    std::string folder = fresh_folder("watch_letters");
    const std::string avila = "\xC3\x81vila.png", ebano = "\xC3\xA9" "bano.png";
    for (const std::string& name : {std::string("Zebra.png"), avila, std::string("abc.png"), std::string("1.png")})
        write_file(folder + "/" + name, png_bytes(3, 3, (u32)name.size()));
    Arena arena;
    ASSERT_TRUE(arena_init(&arena, 1 << 20, 1 << 16));
    Str first = folder_first_picture(str_of(folder), &arena);
    EXPECT_EQ(std::string(first.data ? first.data : "", (size_t)first.len), "1.png");

    open_listed(folder, "Zebra.png");
    ASSERT_EQ(names_locked(), (std::vector<std::string>{"1.png", "abc.png", avila, "Zebra.png"}));
    FileEntry* current = current_file.load();
    ASSERT_EQ(name_of(current), "Zebra.png");
    ASSERT_EQ(current_index.load(), 3);
    std::vector<FileEntry*> before;
    std::vector<u32> revisions;
    {
        MutexScope lock(&catalogue_lock);
        for (s64 i = 0; i < display_list.len; i++) {
            before.push_back(*array_at<FileEntry*>(display_list, i));
            revisions.push_back(before.back()->revision);
        }
    }

    u64 passes = folder_refresh_count.load();
    write_file(folder + "/" + ebano, png_bytes(2, 2, 9));
    EXPECT_TRUE(eventually([&] { return folder_refresh_count.load() > passes; }));
    std::vector<std::string> merged = {"1.png", "abc.png", avila, ebano, "Zebra.png"};
    EXPECT_TRUE(eventually([&] { return display_names() == merged; }));
    workers_settle();
    MutexScope lock(&catalogue_lock);
    EXPECT_EQ(current_file.load(), current);
    EXPECT_EQ(current_index.load(), 4);
    EXPECT_EQ(current->state, FILE_LOADED) << "found again by the merge, not gone";
    EXPECT_FALSE(current->flags & FILE_GONE);
    for (size_t i = 0; i < before.size(); i++) {
        FileEntry* listed = *array_at<FileEntry*>(display_list, (s64)(i < 3 ? i : i + 1));
        EXPECT_EQ(listed, before[i]) << name_of(before[i]) << " is the entry it was";
        EXPECT_EQ(listed->revision, revisions[i]) << name_of(before[i]) << " was found, not taken again";
    }

    FileEntry* abc = before[1];
    ASSERT_EQ(display_list_remove(abc), 1);
    EXPECT_EQ(display_list_restore(abc), 1);
    EXPECT_EQ(display_names(), merged);
}

// Files whose extension names no plug-in, while the folder is open: a picture among them joins
// the list once sniffed, and stays through later passes; one that is no picture never joins,
// until it is written again as one; one that goes, or is renamed to a picture's name, leaves or
// joins as any other.
TEST(FolderWatch, FilesKnownOnlyByTheirContentJoinStayAndLeave) {
    std::string folder = fresh_folder("watch_content");
    write_file(folder + "/b.png", png_bytes(4, 4, 1));
    write_file(folder + "/notes", {'n', 'o', 't', 'e', 's'});
    write_file(folder + "/a_raw", png_bytes(3, 3, 2));
    open_listed(folder, "b.png");
    ASSERT_EQ(names_locked(), (std::vector<std::string>{"a_raw", "b.png"}));
    FileEntry* current = current_file.load();

    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> list;
        s64 index;  // of the current file, b.png, afterwards
    };
    const Change changes[] = {
        {"a picture without an extension added", [&] { write_file(folder + "/c_raw", png_bytes(5, 2, 3)); },
         {"a_raw", "b.png", "c_raw"}, 1},
        {"a picture that stays through another pass", [&] { write_file(folder + "/d.png", png_bytes(2, 5, 4)); },
         {"a_raw", "b.png", "c_raw", "d.png"}, 1},
        {"text added", [&] { write_file(folder + "/0_text.dat", {'t', 'e', 'x', 't'}); },
         {"a_raw", "b.png", "c_raw", "d.png"}, 1},
        {"text written again as a picture", [&] { write_file(folder + "/notes", png_bytes(6, 6, 5)); },
         {"a_raw", "b.png", "c_raw", "d.png", "notes"}, 1},
        {"a picture removed", [&] { std::filesystem::remove(folder + "/a_raw"); }, {"b.png", "c_raw", "d.png", "notes"}, 0},
        {"renamed to a picture's name", [&] { std::filesystem::rename(folder + "/c_raw", folder + "/c.png"); },
         {"b.png", "c.png", "d.png", "notes"}, 0},
    };
    for (const Change& change : changes) {
        u64 passes = folder_refresh_count.load();
        change.make();
        EXPECT_TRUE(eventually([&] { return folder_refresh_count.load() > passes; })) << change.what;
        workers_settle();
        EXPECT_EQ(names_locked(), change.list) << change.what;
        EXPECT_EQ(current_file.load(), current) << change.what << ": the current file stays";
        EXPECT_EQ(current_index.load(), change.index) << change.what << ": its position follows";
    }
    switch_shown(current_index.load() + 3);
    ASSERT_EQ(name_of(shown()), "notes");
    EXPECT_EQ(shown()->state, FILE_LOADED);
    EXPECT_EQ(shown()->width, 6);
}

TEST(FolderWatch, TheCurrentFileRemovedIsNotFoundUntilTheNextStep) {
    std::string folder = fresh_folder("watch_current");
    for (const char* name : {"a.png", "b.png", "c.png"}) write_file(folder + "/" + name, png_bytes(4, 4, 1));
    open_listed(folder, "b.png");
    FileEntry* b = current_file.load();
    ASSERT_EQ(b->state, FILE_LOADED);

    std::filesystem::remove(folder + "/b.png");
    ASSERT_TRUE(eventually([&] { return b->state == FILE_FAILED; }));
    EXPECT_EQ(b->failure, FAILURE_NOT_FOUND);
    EXPECT_EQ(b->width, 0) << "no size is told of a file that is not there";
    EXPECT_EQ(b->file_size, 0);
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(names_locked(), (std::vector<std::string>{"a.png", "b.png", "c.png"})) << "it keeps its place meanwhile";
    EXPECT_EQ(current_index.load(), 1);

    switch_shown(current_index.load() + 1);
    EXPECT_EQ(name_of(shown()), "c.png");
    EXPECT_EQ(names_locked(), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(current_index.load(), 1);
    switch_shown(current_index.load() - 1);
    EXPECT_EQ(name_of(shown()), "a.png");
}

TEST(FolderWatch, AFileWrittenAgainIsDecodedAgain) {
    std::string folder = fresh_folder("watch_written");
    write_file(folder + "/a.png", png_bytes(4, 4, 1));
    write_file(folder + "/b.png", png_bytes(5, 5, 2));
    open_listed(folder, "a.png");
    FileEntry* a = shown();
    ASSERT_EQ(a->width, 4);
    FileEntry* b = *array_at<FileEntry*>(display_list, 1);
    ASSERT_EQ(b->state, FILE_LOADED) << "decoded ahead";

    // The file on show: its new picture replaces the old one in place.
    write_file(folder + "/a.png", png_bytes(7, 3, 3));
    EXPECT_TRUE(eventually([&] { return a->state == FILE_LOADED && a->width == 7 && !(a->flags & FILE_STALE); }));
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(a->height, 3);
    // Another file: decoded again by the time it is shown.
    write_file(folder + "/b.png", png_bytes(9, 2, 4));
    EXPECT_TRUE(eventually([&] { return b->revision > 0; }));
    switch_shown(1);
    workers_settle();
    EXPECT_EQ(shown(), b);
    EXPECT_EQ(b->width, 9);
    EXPECT_EQ(b->height, 2);
}

TEST(FolderWatch, ABurstOfFilesTakesFewPasses) {
    std::string folder = fresh_folder("watch_burst");
    write_file(folder + "/000.png", png_bytes(2, 2, 1));
    open_listed(folder, "000.png");
    std::vector<u8> picture = png_bytes(2, 2, 2);
    u64 passes = folder_refresh_count.load();
    constexpr int BURST = 500;
    for (int i = 1; i <= BURST; i++) {
        char name[32];
        snprintf(name, sizeof name, "/%03d.png", i);
        write_file(folder + name, picture);
    }
    EXPECT_TRUE(eventually([&] { return display_list.len == BURST + 1; }));
    u64 taken = folder_refresh_count.load() - passes;
    // One pass per file would be 500; coalesced, a few settle times' worth.
    EXPECT_LE(taken, 25u) << "refresh passes for " << BURST << " files";
    EXPECT_EQ(name_of(current_file.load()), "000.png");
    EXPECT_EQ(current_index.load(), 0);
    std::vector<std::string> names = names_locked();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// The open folder goes (removed, renamed away, removed with the folder above it) and a folder of
// its name is made again: that one is watched, and what is put in it joins the list.
TEST(FolderWatch, AFolderMadeAgainUnderItsNameIsWatchedAgain) {
    if (os_backslash_separates)
        GTEST_SKIP() << "Windows tells a watch only its folder's removal (failing the request), and Wine not even that";
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const std::string& folder)> away;
    } cases[] = {
        {"removed", [](const std::string& folder) { fs::remove_all(folder); }},
        {"renamed away", [](const std::string& folder) { fs::rename(folder, folder + "_away"); }},
        {"removed with the folder above it", [](const std::string& folder) { fs::remove_all(fs::path(folder).parent_path()); }},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::string folder = fresh_folder("watch_again_" + std::to_string(k++)) + "/inner/pictures";
        fs::create_directories(folder);
        write_file(folder + "/a.png", png_bytes(3, 3, 1));
        open_listed(folder, "a.png");
        FileEntry* a = current_file.load();
        ASSERT_EQ(name_of(a), "a.png") << c.what;

        c.away(folder);
        EXPECT_TRUE(eventually([&] { return a->state == FILE_FAILED && a->failure == FAILURE_NOT_FOUND; })) << c.what;
        fs::create_directories(folder);
        write_file(folder + "/b.png", png_bytes(4, 4, 2));
        EXPECT_TRUE(eventually([&] { return display_names() == std::vector<std::string>{"a.png", "b.png"}; }))
            << c.what << ": the folder made again is listed and watched";
        // The current file, back under its name, is read again; a later change is seen too.
        write_file(folder + "/a.png", png_bytes(5, 5, 3));
        write_file(folder + "/c.png", png_bytes(2, 2, 4));
        EXPECT_TRUE(eventually([&] {
            return display_names() == std::vector<std::string>{"a.png", "b.png", "c.png"} && a->state == FILE_LOADED;
        })) << c.what;
        EXPECT_EQ(current_file.load(), a) << c.what;
        EXPECT_EQ(a->width, 5) << c.what;
    }
}

// The list's count as the catalogue publishes it, looked at each time it says the list changed.
s64 expected_count = 0;
std::atomic<int> counts_published{0};
std::atomic<s64> wrong_count{-1};
void (*notify_before)(u32 changes) = nullptr;
void count_published(u32 changes) {
    if (changes & CATALOGUE_LIST_CHANGED) {
        MutexScope lock(&catalogue_lock);
        counts_published++;
        if (display_list.len != expected_count) wrong_count = display_list.len;
    }
    notify_before(changes);
}

// Every picture of the open folder but the one on show renamed, twice, the renames going on
// while refresh passes walk the folder: every list published counts the pictures there are, and
// the catalogue keeps an entry a picture.
TEST(FolderWatch, RenamingEveryPictureKeepsTheCountAtEveryStatePublished) {
    namespace fs = std::filesystem;
    constexpr int N = 1500;
    std::string folder = fresh_folder("watch_rename_all");
    write_file(folder + "/0keep.png", png_bytes(2, 2, 1));
    std::vector<u8> picture = png_bytes(2, 2, 2);
    auto numbered = [&](char prefix, int i) {
        char name[32];
        snprintf(name, sizeof name, "/%c%04d.png", prefix, i);
        return folder + name;
    };
    for (int i = 0; i < N; i++) write_file(numbered('a', i), picture);
    open_listed(folder, "0keep.png");
    ASSERT_EQ(display_list.len, N + 1);

    expected_count = N + 1;
    wrong_count = -1;
    counts_published = 0;
    notify_before = catalogue_notify;
    catalogue_notify = count_published;
    for (char from : {'a', 'b'}) {
        // Slower than the longest settling time, so that passes walk the folder mid-way.
        for (int i = 0; i < N; i++) {
            fs::rename(numbered(from, i), numbered((char)(from + 1), i));
            os_sleep_ms(1);
        }
        EXPECT_TRUE(eventually([&] {
            return display_list.len == N + 1 && name_of(*array_at<FileEntry*>(display_list, 1)) == numbered((char)(from + 1), 0).substr(folder.size() + 1) &&
                   name_of(*array_at<FileEntry*>(display_list, N)) == numbered((char)(from + 1), N - 1).substr(folder.size() + 1);
        })) << "renamed from " << from;
        workers_settle();
        MutexScope lock(&catalogue_lock);
        EXPECT_LE(catalogue.len, N + 4) << "renamed from " << from << ": an entry a picture, and those the view holds";
    }
    catalogue_notify = notify_before;
    EXPECT_GT(counts_published.load(), 0);
    EXPECT_EQ(wrong_count.load(), -1) << "a list of " << wrong_count.load() << " published for " << N + 1 << " pictures";
    EXPECT_EQ(name_of(current_file.load()), "0keep.png");
    EXPECT_EQ(current_index.load(), 0);
}

}  // namespace
