// The decoder's order of work on folders of slow pictures (the slow test plug-in): only the file
// asked for when a decode ends is decoded next, so a file passed by meanwhile is not; the files
// around the one on show follow, in the direction of travel; and a reduced first picture shows
// until the full one replaces it.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/navigation.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace {

// count files s0.tslow, s1.tslow, ... of w x h pixels that take ms to decode.
std::string slow_folder(const std::string& name, int count, int w, int h, int ms) {
    std::string folder = fresh_folder(name);
    std::string text = std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(ms);
    for (int i = 0; i < count; i++) write_file(folder + "/s" + std::to_string(i) + ".tslow", std::vector<u8>(text.begin(), text.end()));
    return folder;
}

// The files a log shows decoded, in order.
std::vector<std::string> decoded_names(const std::string& log) {
    std::vector<std::string> names;
    const std::string mark = "] Loading file ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        size_t start = at + mark.size(), end = log.find("...\n", start);
        names.push_back(log.substr(start, end - start));
    }
    return names;
}

// Opens the folder at name and waits until it is listed and everything ahead of it decoded.
void open_settled(const std::string& folder, const char* name) {
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    open_shown(str_of(folder), str_from(name));
    workers_settle();
}

TEST(Decoder, OnlyTheFileAskedForWhenADecodeEndsIsDecodedNext) {
    std::string folder = slow_folder("passed_by", 8, 8, 6, 150);
    open_settled(folder, "s0.tslow");  // s1, s2 and s7 are decoded ahead
    LogCapture log;
    EXPECT_EQ(switch_to_file(1), SWITCH_DECODED) << "decoded ahead: shown at once, and fitted";
    EXPECT_EQ(switch_to_file(2), SWITCH_DECODED);
    // s3, ahead of s1 and s2, is decoding now; the steps to it, s4 and s5 wait for it.
    for (int i = 0; i < 5000 && !log.has("Loading file s3"); i++) os_sleep_ms(1);
    {
        MutexScope lock(&catalogue_lock);
        EXPECT_EQ(switch_to_file(3), SWITCH_PENDING);
        EXPECT_EQ(switch_to_file(4), SWITCH_PENDING);
        EXPECT_EQ(switch_to_file(5), SWITCH_PENDING);
        EXPECT_EQ(name_of(shown()), "s2.tslow") << "the picture on show stays";
        EXPECT_EQ(name_of(current_file.load()), "s5.tslow");
    }
    decoder_settle();
    EXPECT_EQ(decoded_names(log.text), (std::vector<std::string>{"s3.tslow", "s5.tslow"})) << "s4 is passed by";
    // Once s5 is on show, the files around it: s6 ahead (s7 is there already), then s4 behind.
    arrive(SWITCH_PENDING);
    EXPECT_EQ(name_of(shown()), "s5.tslow");
    EXPECT_EQ(decoded_names(log.text), (std::vector<std::string>{"s3.tslow", "s5.tslow", "s6.tslow", "s4.tslow"}));
    expect_totals_match();
}

TEST(Decoder, LooksAheadInTheDirectionOfTravel) {
    std::string folder = slow_folder("direction", 8, 8, 6, 20);
    open_settled(folder, "s4.tslow");  // s5, s6 ahead and s3 behind
    LogCapture log;
    switch_shown(3);  // a step back: s2, then s1, are ahead now
    EXPECT_EQ(decoded_names(log.text), (std::vector<std::string>{"s2.tslow", "s1.tslow"}));
    // Back past the first file the list goes round: s7 is ahead of s0.
    switch_shown(2);
    switch_shown(1);
    switch_shown(0);
    EXPECT_EQ(decoded_names(log.text), (std::vector<std::string>{"s2.tslow", "s1.tslow", "s0.tslow", "s7.tslow"}));
}

// While the user steps on, the work that can wait (the files ahead, the full picture after a
// reduced one) waits until a file has been asked for for the quiet time.
TEST(Decoder, TheFilesAheadWaitUntilTheUserStaysOnAFile) {
    std::string folder = slow_folder("quiet", 8, 8, 6, 10);
    open_settled(folder, "s0.tslow");
    decode_quiet_ms.store(400);
    LogCapture log;
    EXPECT_EQ(switch_to_file(1), SWITCH_DECODED);  // decoded ahead: shown at once
    os_sleep_ms(100);
    EXPECT_FALSE(log.has("Loading file")) << "nothing ahead of s1 yet";
    decoder_settle();
    decode_quiet_ms.store(0);
    EXPECT_EQ(decoded_names(log.text), (std::vector<std::string>{"s3.tslow"})) << "then s3 (s2 and s0 are there)";
}

FileEntry* entry_named(const char* name) {
    MutexScope lock(&catalogue_lock);
    for (s64 i = 0; i < catalogue.len; i++) {
        FileEntry* entry = array_at<FileEntry>(catalogue, i);
        if (name_of(entry) == name) return entry;
    }
    return nullptr;
}

// A decode ahead is counted against the budget as it allocates and never releases the picture
// on show (nor the one shown before) to make room: with room for one picture beside them it
// is refused at its allocation, before it holds anything, and its file stays to be decoded
// when it is asked for. The file asked for is decoded all the same, beside the pictures it
// must keep, and the budget then holds more only by what they hold.
TEST(Decoder, ADecodeAheadNeverReleasesThePictureOnShow) {
    std::string folder = slow_folder("ahead_budget", 4, 100, 100, 5);  // 40 000 bytes each
    open_shown(str_of(std::string("/nowhere/at/all")), STR("x.png"));
    struct Limit {
        Limit() { decoded_bytes_limit = 60000; }
        ~Limit() { decoded_bytes_limit = DECODED_BYTES_LIMIT; }
    } limit;
    LogCapture log;
    open_shown(str_of(folder), STR("s0.tslow"));
    workers_settle();
    FileEntry *s0 = entry_named("s0.tslow"), *s1 = entry_named("s1.tslow");
    ASSERT_TRUE(s0 && s1);
    EXPECT_TRUE(log.has("Loading file s1.tslow")) << "s1 is decoded ahead";
    {
        MutexScope lock(&catalogue_lock);
        EXPECT_EQ(shown(), s0);
        EXPECT_EQ(s0->state, FILE_LOADED);
        EXPECT_NE(s0->frame.full.pixels, nullptr);
        EXPECT_EQ(s1->state, FILE_LISTED) << "refused as it allocated, not decoded and dropped";
        EXPECT_EQ(decoded_taken.load(), 40000u);
        expect_totals_match();
    }
    switch_shown(1);
    workers_settle();
    MutexScope lock(&catalogue_lock);
    EXPECT_EQ(shown(), s1);
    EXPECT_EQ(s1->state, FILE_LOADED) << "asked for, it is decoded beside the picture on show";
    EXPECT_EQ(s0->state, FILE_LOADED) << "kept as the picture shown before";
    EXPECT_EQ(entry_named("s2.tslow")->state, FILE_LISTED) << "no room ahead beside s1 and s0";
    EXPECT_EQ(decoded_taken.load(), 80000u);
    expect_totals_match();
}

// Waits until the file asked for is in state, at most 10 s.
bool asked_reaches(FileState state) {
    for (int i = 0; i < 10000; i++) {
        {
            MutexScope lock(&catalogue_lock);
            const FileEntry* asked = current_file.load();
            if (asked && asked->state == state) return true;
        }
        os_sleep_ms(1);
    }
    return false;
}

TEST(Decoder, AReducedFirstPictureShowsUntilTheFullOneReplacesIt) {
    std::string folder = slow_folder("reduced", 1, 800, 600, 300);
    open_settled(folder, "s0.tslow");
    std::string other = slow_folder("reduced_other", 1, 800, 600, 300);
    fit_box_width.store(100);
    fit_box_height.store(100);
    open_file(str_of(other), STR("s0.tslow"));
    ASSERT_TRUE(asked_reaches(FILE_REDUCED));
    FileEntry* entry = nullptr;
    {
        MutexScope lock(&catalogue_lock);
        entry = current_file.load();
        // The whole picture's size, a quarter of its pixels, nothing full yet.
        EXPECT_EQ(entry->width, 800);
        EXPECT_EQ(entry->height, 600);
        EXPECT_EQ(entry->reduced.width, 200);
        EXPECT_EQ(entry->reduced.height, 150);
        EXPECT_EQ(entry->frame.full.pixels, nullptr);
        EXPECT_EQ(show_current_if_ready(), SWITCH_DECODED) << "shown, to be fitted";
        entry_set_zoom(entry, 0.125);  // the fit into the box
        expect_totals_match();
    }
    wake_loader();
    fit_box_width.store(0);
    fit_box_height.store(0);
    ASSERT_TRUE(asked_reaches(FILE_LOADED));
    workers_settle();
    MutexScope lock(&catalogue_lock);
    EXPECT_EQ(shown(), entry);
    EXPECT_EQ(entry->frame.full.width, 800);
    EXPECT_EQ(entry->reduced.pixels, nullptr) << "released once the full picture is there";
    EXPECT_EQ(frame_scaled_for(&entry->frame), 0.125) << "the scaled picture for the zoom shown";
    EXPECT_EQ(entry->frame.scaled.width, 100);
    EXPECT_EQ(entry->frame.scaled.height, 75);
    expect_totals_match();
}

}  // namespace
