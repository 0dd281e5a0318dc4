// open_file, the listing pass, switch_to_file and the decoder's look-ahead on real folders,
// decoded by the real standard codec, with the loader and decoder threads running.
#include <gtest/gtest.h>
#include <filesystem>
#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/navigation.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace {

// a.png, B.jpg (not a JPEG at all), b.png, c.txt, readme and a folder named sub.png.
const std::string& example_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fresh_folder("example");
        write_file(folder + "/a.png", png_bytes(4, 4, 1));
        write_file(folder + "/B.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'g'});
        write_file(folder + "/b.png", png_bytes(6, 4, 2));
        write_file(folder + "/c.txt", {'t', 'e', 'x', 't'});
        write_file(folder + "/readme", {'r'});
        std::filesystem::create_directories(folder + "/sub.png");
    }
    return folder;
}

FileEntry* entry_named(const char* name) {
    for (s64 i = 0; i < catalogue.len; i++) {
        FileEntry* e = array_at<FileEntry>(catalogue, i);
        if (name_of(e) == name) return e;
    }
    return nullptr;
}

// Opens the example folder at b.png and waits for its listing.
void open_example() {
    open_shown(str_of(std::string("/nowhere/at/all")), str_of(std::string("x.png")));  // leave the folder
    loader_settle();
    open_shown(str_of(example_folder()), STR("b.png"));
    loader_settle();
}

TEST(OpenFile, ShowsTheFileThenListsAndSortsTheFolderAndDecodesAhead) {
    open_shown(str_of(std::string("/nowhere/at/all")), str_of(std::string("x.png")));
    loader_settle();
    hooks_clear();
    LogCapture log;
    open_shown(str_of(example_folder()), STR("b.png"));
    FileEntry* opened = shown();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(name_of(opened), "b.png");
    EXPECT_EQ(opened->state, FILE_LOADED);
    EXPECT_EQ(opened->width, 6);
    EXPECT_NE(log.text.find("Loading folder [" + example_folder() + "]\n"), std::string::npos);
    EXPECT_EQ(hooks_seen.fits, std::vector<FileEntry*>{opened});
    EXPECT_EQ(hooks_seen.layouts, std::vector<const FileEntry*>{opened});
    EXPECT_EQ(hooks_seen.restarts, std::vector<const FileEntry*>{opened});

    workers_settle();
    ASSERT_TRUE(list_ready.load());
    EXPECT_EQ(display_names(), (std::vector<std::string>{"a.png", "B.jpg", "b.png"}));
    EXPECT_EQ(current_index.load(), 2);
    EXPECT_EQ(shown(), *array_at<FileEntry*>(display_list, 2));
    EXPECT_EQ(catalogue.len, 3);
    EXPECT_EQ(name_of(array_at<FileEntry>(catalogue, 0)), "b.png") << "the opened file is not listed again";
    EXPECT_NE(array_at<FileEntry>(catalogue, 0)->modified, 0u) << "its listing time is kept";
    // From the last file onwards the list goes round: a.png, then B.jpg, are decoded ahead.
    FileEntry* a = entry_named("a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->state, FILE_LOADED);
    EXPECT_EQ(entry_named("B.jpg")->state, FILE_FAILED);
    EXPECT_TRUE(a->flags & FILE_FRESH) << "decoded ahead, not shown yet";
    EXPECT_EQ(a->file_size, (s64)png_bytes(4, 4, 1).size());
    EXPECT_EQ(a->zoom, 1.0);
    EXPECT_GE(a->modified >> PACKED_YEAR_SHIFT, 2000u);
    EXPECT_TRUE(hooks_seen.redraw.load() & 1);
    expect_totals_match();
}

TEST(OpenFile, InTheOpenFolderOnlyNavigates) {
    open_example();
    u64 generation = folder_generation;
    hooks_clear();
    {
        LogCapture log;
        open_shown(str_of(example_folder()), STR("a.png"));
        EXPECT_EQ(log.text.find("Loading folder"), std::string::npos);
    }
    EXPECT_EQ(folder_generation, generation);
    EXPECT_EQ(catalogue.len, 3);
    EXPECT_EQ(current_index.load(), 0);
    EXPECT_EQ(name_of(shown()), "a.png");
    EXPECT_EQ(shown()->state, FILE_LOADED);

    // No name changes nothing.
    open_shown(str_of(example_folder()), STR(""));
    EXPECT_EQ(current_index.load(), 0);
}

// Six pictures and a file named as a JPEG that is none, far enough from the first picture that
// nothing decodes it ahead of a switch to it.
const std::string& failing_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fresh_folder("failing");
        for (const char* name : {"p1.png", "p2.png", "p3.png", "p5.png", "p6.png", "p7.png"})
            write_file(folder + "/" + name, png_bytes(3, 2, 4));
        write_file(folder + "/p4.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'g'});
    }
    return folder;
}

TEST(SwitchToFile, AFailedDecodeIsShownAndLoggedTwiceAndNotRetried) {
    open_shown(str_of(failing_folder()), STR("p1.png"));
    workers_settle();
    ASSERT_EQ(display_names()[3], "p4.jpg");
    ASSERT_EQ(entry_named("p4.jpg")->state, FILE_LISTED);
    {
        LogCapture log;
        switch_shown(3);
        EXPECT_NE(log.text.find("[load_file:871] FAILED TO LOAD IMAGE p4.jpg: "), std::string::npos) << log.text;
        EXPECT_NE(log.text.find("[switch_to_file:938] FAILED TO LOAD IMAGE p4.jpg: "), std::string::npos) << log.text;
    }
    FileEntry* failed = shown();
    EXPECT_EQ(name_of(failed), "p4.jpg");
    EXPECT_EQ(failed->state, FILE_FAILED);
    EXPECT_EQ(failed->frame_count, 0);
    switch_shown(0);
    workers_settle();
    LogCapture again;
    switch_shown(3);
    EXPECT_EQ(shown(), failed);
    EXPECT_EQ(again.text.find("p4.jpg"), std::string::npos) << "a failed file is not decoded again";
}

TEST(SwitchToFile, WrapsToTheOtherEnd) {
    open_example();
    struct {
        s64 from, to, expected;
    } rows[] = {{0, -1, 2}, {2, 3, 0}, {0, 7, 0}, {1, -5, 2}, {1, 2, 2}};
    for (auto& row : rows) {
        switch_shown(row.from);
        switch_shown(row.to);
        EXPECT_EQ(current_index.load(), row.expected) << row.from << " -> " << row.to;
        EXPECT_EQ(shown(), *array_at<FileEntry*>(display_list, row.expected));
    }
}

TEST(SwitchToFile, KeepsTheViewOfADecodedFileAndFitsOnlyFreshDecodes) {
    open_example();
    switch_shown(0);  // a.png, decoded and fitted now
    FileEntry* a = shown();
    entry_set_zoom(a, 0.5);
    a->view_center[0] = 1.0f;
    a->view_center[1] = 3.0f;
    switch_shown(2);
    hooks_clear();
    switch_shown(0);
    EXPECT_EQ(a->zoom, 0.5);
    EXPECT_EQ(a->view_center[0], 1.0f);
    EXPECT_EQ(a->view_center[1], 3.0f);
    EXPECT_TRUE(hooks_seen.fits.empty());
    EXPECT_EQ(hooks_seen.layouts, std::vector<const FileEntry*>{a});
    EXPECT_EQ(hooks_seen.redraw.load(), 0x0F);
    loader_settle();
}

// With room for one picture, the files asked for, on show and shown before stay; an older one
// is released, and decoded again (keeping its view) when it is asked for again. Decoding ahead
// finds no room and keeps nothing.
TEST(SwitchToFile, TheBudgetKeepsTheFilesInUseAndAReleasedFileIsDecodedAgain) {
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    std::string folder = fresh_folder("budget");
    for (const char* name : {"q1.png", "q2.png", "q3.png", "q4.png"}) write_file(folder + "/" + name, png_bytes(3, 3, 6));
    decoded_count_limit = 1;
    open_shown(str_of(folder), STR("q1.png"));
    workers_settle();
    FileEntry* q1 = shown();
    entry_set_zoom(q1, 0.5);
    for (s64 i = 1; i <= 3; i++) switch_shown(i);
    EXPECT_EQ(q1->state, FILE_UNLOADED) << "neither asked for, on show nor shown before";
    EXPECT_EQ(entry_named("q2.png")->state, FILE_LOADED) << "shown before q4";
    EXPECT_EQ(entry_named("q3.png")->state, FILE_LOADED);
    hooks_clear();
    switch_shown(0);
    EXPECT_EQ(q1->state, FILE_LOADED);
    EXPECT_EQ(entry_named("q2.png")->state, FILE_UNLOADED);
    EXPECT_TRUE(hooks_seen.fits.empty()) << "a file shown before keeps its view";
    EXPECT_EQ(q1->zoom, 0.5);
    decoded_count_limit = DECODED_COUNT_LIMIT;
    workers_settle();
    expect_totals_match();
}

// Pictures named with no extension or one no plug-in registers, beside a text file, a PNG named
// as a text file, and a folder.
const std::string& by_content_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fresh_folder("by_content");
        write_file(folder + "/a.png", png_bytes(4, 4, 1));
        write_file(folder + "/snap_noext", png_bytes(5, 3, 2));
        write_file(folder + "/photo.dat", png_bytes(6, 2, 3));
        write_file(folder + "/notes.txt", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
        write_file(folder + "/z.png", png_bytes(2, 2, 4));
        std::filesystem::create_directories(folder + "/album");
    }
    return folder;
}

TEST(OpenFile, AFileNoPluginIsNamedForOpensByItsContentOrSaysWhy) {
    const std::vector<std::string> pictures = {"a.png", "photo.dat", "snap_noext", "z.png"};
    const struct Case {
        const char* name;
        FileState state;
        FileFailure failure;
        s64 width;
        s64 index;  // in the list, -1 when it is not one of the folder's pictures
    } cases[] = {
        {"photo.dat", FILE_LOADED, FAILURE_NONE, 6, 1},
        {"snap_noext", FILE_LOADED, FAILURE_NONE, 5, 2},
        {"notes.txt", FILE_FAILED, FAILURE_UNSUPPORTED, 0, -1},
        {"gone_noext", FILE_FAILED, FAILURE_NOT_FOUND, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
        loader_settle();
        LogCapture log;
        open_shown(str_of(by_content_folder()), str_from(c.name));
        workers_settle();
        FileEntry* file = shown();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(name_of(file), c.name);
        EXPECT_EQ(file->state, c.state);
        EXPECT_EQ(file->failure, c.failure);
        EXPECT_EQ(file->width, c.width);
        if (c.failure == FAILURE_UNSUPPORTED)
            EXPECT_NE(log.text.find("FAILED TO LOAD IMAGE notes.txt: not a picture format this viewer reads\n"),
                      std::string::npos) << log.text;
        // Whatever it is, the folder's pictures are listed, those known by content among them.
        ASSERT_TRUE(list_ready.load());
        EXPECT_EQ(display_names(), pictures);
        EXPECT_EQ(current_index.load(), c.index);
        switch_shown(current_index.load() + 1);
        EXPECT_EQ(name_of(shown()), pictures[(size_t)(c.index + 1)]);
    }
    // A folder opens nothing: what is open stays.
    FileEntry* before = shown();
    u64 generation = folder_generation;
    EXPECT_EQ(open_file(str_of(by_content_folder()), STR("album")), SWITCH_NOTHING);
    EXPECT_EQ(folder_generation, generation);
    EXPECT_EQ(shown(), before);
}

// A folder of many files, most of them no pictures, some pictures without an extension.
const std::string& mostly_other_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fresh_folder("mostly_other");
        char name[32];
        for (int i = 0; i < 300; i++) {
            snprintf(name, sizeof name, "/log%03d.txt", i);
            write_file(folder + name, {'l', 'o', 'g'});
        }
        for (int i = 0; i < 150; i++) {
            snprintf(name, sizeof name, "/cache%03d", i);
            write_file(folder + name, i % 3 ? std::vector<u8>{'b', 'l', 'o', 'b'} : png_bytes(2, 2, (u32)i));
        }
        for (int i = 0; i < 5; i++) {
            snprintf(name, sizeof name, "/shot%d.png", i);
            write_file(folder + name, png_bytes(3, 3, (u32)i));
        }
    }
    return folder;
}

TEST(ListingPass, PicturesKnownOnlyByTheirContentJoinInNameOrder) {
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    loader_settle();
    open_shown(str_of(mostly_other_folder()), STR("shot2.png"));
    workers_settle();
    std::vector<std::string> want;
    char name[32];
    for (int i = 0; i < 150; i += 3) {
        snprintf(name, sizeof name, "cache%03d", i);
        want.push_back(name);
    }
    for (int i = 0; i < 5; i++) want.push_back("shot" + std::to_string(i) + ".png");
    EXPECT_EQ(display_names(), want);
    EXPECT_EQ(current_index.load(), 52);
    EXPECT_EQ(name_of(*array_at<FileEntry*>(display_list, current_index.load())), "shot2.png");
    // Stepping back reaches them, decoded by their content.
    switch_shown(current_index.load() - 3);
    EXPECT_EQ(name_of(shown()), "cache147");
    EXPECT_EQ(shown()->state, FILE_LOADED);
    expect_totals_match();
}

TEST(OpenFile, AMissingFileStaysShownButIsNotCountedInTheList) {
    // In a folder that cannot be listed: the list ends up empty and stepping does nothing.
    open_shown(STR("/no/such/folder/anywhere"), STR("picture.png"));
    FileEntry* entry = shown();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, FILE_FAILED);
    EXPECT_EQ(entry->failure, FAILURE_NOT_FOUND);
    loader_settle();
    EXPECT_TRUE(list_ready.load());
    EXPECT_EQ(display_names(), std::vector<std::string>{});
    EXPECT_EQ(current_index.load(), -1);
    EXPECT_EQ(shown(), entry);
    switch_shown(5);
    EXPECT_EQ(shown(), entry);

    // Among pictures: the folder's own pictures are the list, and stepping starts from its ends.
    open_shown(str_of(example_folder()), STR("gone.png"));
    loader_settle();
    EXPECT_EQ(name_of(shown()), "gone.png");
    EXPECT_EQ(display_names(), (std::vector<std::string>{"a.png", "B.jpg", "b.png"}));
    EXPECT_EQ(current_index.load(), -1);
    switch_shown(current_index.load() + 1);
    EXPECT_EQ(name_of(shown()), "a.png");
    open_shown(str_of(example_folder()), STR("gone.png"));
    loader_settle();
    switch_shown(current_index.load() - 1);
    EXPECT_EQ(name_of(shown()), "b.png");
}

TEST(OpenFile, AFileOfTheFolderBeingListedOpensAndNothingNavigatesMeanwhile) {
    open_shown(STR("/no/such/folder/anywhere"), STR("picture.png"));
    loader_settle();
    {
        // Holding catalogue_lock keeps the listing pass from publishing (and the decoder from
        // starting).
        MutexScope lock(&catalogue_lock);
        EXPECT_EQ(open_file(str_of(example_folder()), STR("b.png")), SWITCH_PENDING);
        EXPECT_FALSE(list_ready.load());
        EXPECT_EQ(switch_to_file(1), SWITCH_NOTHING);
        EXPECT_EQ(current_index.load(), 0);
        EXPECT_EQ(open_file(str_of(example_folder()), STR("a.png")), SWITCH_PENDING);
        EXPECT_EQ(name_of(current_file.load()), "a.png") << "a file opened while its folder is listed is asked for";
        EXPECT_FALSE(list_ready.load());
    }
    arrive(SWITCH_PENDING);
    loader_settle();
    EXPECT_EQ(name_of(shown()), "a.png");
    EXPECT_EQ(current_index.load(), 0);
    EXPECT_EQ(display_names(), (std::vector<std::string>{"a.png", "B.jpg", "b.png"}));
}

// A folder with more entries than the catalogue's first block holds.
const std::string& big_folder() {
    static std::string folder;
    if (folder.empty()) {
        folder = fresh_folder("big");
        write_file(folder + "/first.png", png_bytes(2, 2, 5));
        char name[32];
        for (int i = 0; i < 4200; i++) {
            snprintf(name, sizeof name, "/img%04d.png", i);
            write_file(folder + name, {});
        }
    }
    return folder;
}

TEST(ListingPass, GrowsTheCatalogueAndRepointsTheCurrentFile) {
    open_shown(str_of(big_folder()), STR("first.png"));
    loader_settle();
    EXPECT_EQ(catalogue.len, 4201);
    EXPECT_GE(catalogue.cap, 4201);
    FileEntry* first = array_at<FileEntry>(catalogue, 0);
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(name_of(first), "first.png");
    EXPECT_EQ(first->state, FILE_LOADED) << "the decoded entry moves with its pictures";
    ASSERT_EQ(display_list.len, 4201);
    EXPECT_EQ(*array_at<FileEntry*>(display_list, current_index.load()), first);
    EXPECT_EQ(name_of(*array_at<FileEntry*>(display_list, 0)), "first.png");  // 'f' before 'i'
    EXPECT_EQ(name_of(*array_at<FileEntry*>(display_list, 4200)), "img4199.png");
    FileEntry* lo = array_at<FileEntry>(catalogue, 0);
    for (s64 i = 0; i < display_list.len; i++) {
        FileEntry* e = *array_at<FileEntry*>(display_list, i);
        ASSERT_TRUE(e >= lo && e < lo + catalogue.len) << "display list points into the new block";
    }
    expect_totals_match();
}

TEST(ListingPass, AnOvertakenPassPublishesNothing) {
    std::string small = fresh_folder("small");
    for (const char* name : {"s1.png", "s2.png", "s3.png"}) write_file(small + "/" + name, png_bytes(3, 3, 9));
    bool overtaken = false;
    for (int attempt = 0; attempt < 20 && !overtaken; attempt++) {
        open_shown(str_of(small), STR("s1.png"));
        loader_settle();
        open_shown(str_of(big_folder()), STR("first.png"));
        // The pass has taken its copy of the folder once it cleared the request; it then walks
        // 4201 entries without any lock.
        while (rescan_requested.load()) {
        }
        MutexScope lock(&catalogue_lock);
        if (list_ready.load()) continue;  // it had already published; try again
        overtaken = true;
        open_file(str_of(small), STR("s2.png"));
    }
    ASSERT_TRUE(overtaken) << "no listing pass could be caught while walking";
    arrive(SWITCH_PENDING);
    loader_settle();
    EXPECT_EQ(display_names(), (std::vector<std::string>{"s1.png", "s2.png", "s3.png"}));
    EXPECT_EQ(catalogue.len, 3);
    EXPECT_EQ(name_of(shown()), "s2.png");
    EXPECT_EQ(current_index.load(), 1);
    // Every name lives in folder_arena as the small folder's open left it.
    for (s64 i = 0; i < catalogue.len; i++) {
        Str name = array_at<FileEntry>(catalogue, i)->name;
        EXPECT_TRUE((u8*)name.data >= folder_arena.base && (u8*)name.data + name.len < folder_arena.base + folder_arena.pos);
    }
    expect_totals_match();
}

}  // namespace
