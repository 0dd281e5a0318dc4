// load_file against the host test plug-ins: every failure with its exact log lines, and what a
// valid result becomes (B, G, R, A pixels, delays, the vector rule, the chosen plug-in).
#include <atomic>
#include <thread>

#include "catalogue/file_decode.h"
#include "catalogue/file_failure.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/plugin_discovery.h"
#include "catalogue_test_support.h"
#include "foundation/arena.h"
#include "foundation/file.h"

namespace {

// The id of the twin the walk met first: it comes first among equal priorities.
int32_t first_twin_id() {
    // The order in which a folder is listed depends on the file system, so the test walks the same
    // folder to learn which twin leads instead of assuming it is twin_a.
    std::string host = test_plugin_folder("host");
    // The callback captures nothing, so the names to look for and the answer travel through its
    // context pointer.
    struct Walk {
        std::string a, b;
        // Zero means that no twin has been met yet.
        int32_t first;
    } walk = {plugin_file_name("twin_a"), plugin_file_name("twin_b"), 0};
    dir_walk(
        Str{(s64)host.size(), host.data()},
        [](void* context, Str, Str name, u64, const DateTime*, bool) {
            Walk* w = (Walk*)context;
            std::string n(name.data, (size_t)name.len);
            if (n == w->a) w->first = TEST_ID_TWIN_A;
            if (n == w->b) w->first = TEST_ID_TWIN_B;
            // True only until a twin is found. Going on after that would let the second twin
            // overwrite the first.
            return w->first == 0;
        },
        &walk);
    return walk.first;
}

struct LoadFile : testing::Test {
    static void SetUpTestSuite() {
        registry_reset();
        discover_test_plugins("host");
    }
    void TearDown() override {
        EXPECT_EQ(scratch_arena.pos, 0u) << "the scratch arena is emptied after every call";
        expect_totals_match_catalogue();
        catalogue_clear();
    }
    // Writes the script to name, adds an entry for it and loads it; returns the entry's index.
    s64 load_script(const std::string& name, TestScript script, std::string* log_text, const std::string& prefix = "") {
        write_script(name, script, prefix);
        s64 index = catalogue_add(name.c_str());
        entry_at(index)->file_size = 12345;  // what the listing said
        LogCapture log;
        load_entry(index);
        *log_text = log.text;
        return index;
    }
};

// The expected lines are compared as exact text, the number in the brackets included, so a change
// to the logging of plugin_load_file or load_file has to be repeated here and in the tables below.
std::string loading_line(const std::string& name) { return "[plugin_load_file:122] Loading file " + name + "...\n"; }
std::string failed_line(const std::string& name, const char* reason) {
    return "[load_file:871] FAILED TO LOAD IMAGE " + name + ": " + reason + "\n";
}

// The dimension rows cover zero, negative and overflowing sizes: 2^40 * 2^40 pixels is 2^80,
// beyond 64 bits, although either side alone is a valid positive s64. Rows with only_plugin set
// make one plug-in misbehave while the others treat the file normally, which separates a final
// failure from a decline that passes the file on.
TEST_F(LoadFile, FailuresLogTheirLinesAndLeaveNoPictures) {
    // Positions in the list: scripted 0, the twins 1 and 2, backup 3.
    struct Row {
        const char* name;
        // Fields a row does not name keep their defaults, so a row spells out little more than
        // what makes it fail.
        TestScript script;
        std::string log;  // after the "Loading file" line
        // The test plug-ins' codes are in no table: their failures say no more than this.
        FileFailure failure = FAILURE_UNDECODED;
    } rows[] = {
        {"code.tst", {.result = 7, .width = 2, .height = 2, .frame_count = 1},
         "[plugin_load_file:157] Plugin 0: Fail 7!\n"},
        {"negative_code.tst", {.result = -3, .width = 2, .height = 2, .frame_count = 1},
         "[plugin_load_file:157] Plugin 0: Fail -3!\n"},
        {"zero_width.tst", {.width = 0, .height = 2, .frame_count = 1},
         "[plugin_load_file:163] Plugin 0: Invalid file dimensions!\n"},
        {"zero_height.tst", {.width = 2, .height = 0, .frame_count = 2},
         "[plugin_load_file:163] Plugin 0: Invalid file dimensions!\n"},
        {"negative_width.tst", {.width = -4, .height = 2, .frame_count = 1},
         "[plugin_load_file:163] Plugin 0: Invalid file dimensions!\n"},
        {"byte_count_overflows.tst", {.width = 1ll << 40, .height = 1ll << 40, .frame_count = 1},
         "[plugin_load_file:163] Plugin 0: Invalid file dimensions!\n"},
        {"zero_frames.tst", {.width = 2, .height = 2, .frame_count = 0},
         "[plugin_load_file:169] Plugin 0: Invalid frame_count!\n"},
        {"negative_frames.tst", {.width = 2, .height = 2, .frame_count = -2},
         "[plugin_load_file:169] Plugin 0: Invalid frame_count!\n"},
        {"null_frames.tst", {.width = 2, .height = 2, .frame_count = 2, .options = TEST_SCRIPT_NULL_FRAMES},
         "[plugin_load_file:175] Plugin 0: Invalid frames!\n"},
        {"null_pixels.tst", {.width = 2, .height = 2, .frame_count = 3, .options = TEST_SCRIPT_NULL_LAST_PIXELS},
         "[plugin_load_file:175] Plugin 0: Invalid frames!\n"},
        // The chosen plug-in's failure is final although backup, lower down, would decode it.
        {"chosen_fails.shr", {.result = 5, .only_plugin = TEST_ID_SCRIPTED, .width = 2, .height = 2, .frame_count = 1},
         "[plugin_load_file:157] Plugin 0: Fail 5!\n"},
        {"backup_fails.bck", {.result = 5, .width = 2, .height = 2, .frame_count = 1},
         "[plugin_load_file:157] Plugin 3: Fail 5!\n"},
        // Every plug-in of the extension declines: nobody reads it.
        {"all_decline.shr", {.result = PLUGIN_DECLINED, .width = 2, .height = 2, .frame_count = 1},
         "[plugin_load_file:158] Plugin 0: Declined, asking the next\n"
         "[plugin_load_file:158] Plugin 3: Declined, asking the next\n",
         FAILURE_UNSUPPORTED},
        // A decline and then a failure: the failure is final and says why.
        {"declined_then_failed.shr", {.result = PLUGIN_DECLINED, .only_plugin = TEST_ID_SCRIPTED, .width = 0},
         "[plugin_load_file:158] Plugin 0: Declined, asking the next\n"
         "[plugin_load_file:163] Plugin 3: Invalid file dimensions!\n"},
        // No plug-in registered the extension: nothing is called.
        {"nobody.zzz", {.width = 2, .height = 2, .frame_count = 1}, "", FAILURE_UNSUPPORTED},
    };
    // The rows run one after another in the same catalogue, and failed entries stay in it until
    // the test ends. The checks inside the loop therefore also show that no earlier failure left
    // pictures or scratch memory behind.
    for (const Row& row : rows) {
        std::string log;
        s64 index = load_script(row.name, row.script, &log);
        const FileEntry* entry = entry_at(index);
        EXPECT_EQ(entry->state, FILE_FAILED) << row.name;
        // The size from the listing is replaced by the number of bytes read even when decoding
        // fails, and also for nobody.zzz, where no plug-in is called.
        EXPECT_EQ(entry->file_size, (s64)sizeof(TestScript)) << row.name;
        EXPECT_EQ(entry->failure, row.failure) << row.name;
        // The text comes with a length, so it is copied by length before it is used as a C string.
        std::string reason(file_failure_text(row.failure).data, (size_t)file_failure_text(row.failure).len);
        // The whole log is compared, so an extra line fails the row too. For all_decline.shr it is
        // the loading line, two decline lines and the final line with the reason.
        EXPECT_EQ(log, loading_line(row.name) + row.log + failed_line(row.name, reason.c_str())) << row.name;
        EXPECT_EQ(scratch_arena.pos, 0u) << row.name;
        expect_totals_match_catalogue();
    }

    // The first twin in the walk decides "twn"; its failure is final.
    std::string log;
    // Only the leading twin is told to fail with 6. Were the second one asked afterwards, it would
    // decode the file and the entry would end as FILE_LOADED.
    TestScript twin_fails = {.result = 6, .only_plugin = first_twin_id(), .width = 2, .height = 2, .frame_count = 1};
    s64 index = load_script("twin_fails.twn", twin_fails, &log);
    EXPECT_EQ(entry_at(index)->state, FILE_FAILED);
    // The position is 1 whichever twin leads, because the twins take places 1 and 2 in the order
    // the walk met them.
    EXPECT_EQ(log, loading_line("twin_fails.twn") + "[plugin_load_file:157] Plugin 1: Fail 6!\n" +
                       failed_line("twin_fails.twn", "could not be decoded"));
}

TEST_F(LoadFile, UnreadableFileFails) {
    // No script is written under this name, so the failure comes from reading the file and not
    // from a plug-in.
    s64 index = catalogue_add("missing.tst");
    entry_at(index)->file_size = 12345;
    LogCapture log;
    load_entry(index);
    EXPECT_EQ(entry_at(index)->state, FILE_FAILED);
    // Nothing was read, so the size from the listing stays as it was.
    EXPECT_EQ(entry_at(index)->file_size, 12345);
    EXPECT_EQ(entry_at(index)->failure, FAILURE_NOT_FOUND);
    EXPECT_EQ(log.text, loading_line("missing.tst") + "[plugin_load_file:130] Failed to load image from path.\n" +
                            failed_line("missing.tst", "not found"));
}

TEST_F(LoadFile, ValidResultsAreStoredAsBgra) {
    const std::string tiff(TEST_SCRIPT_TIFF_HEADER, sizeof TEST_SCRIPT_TIFF_HEADER);
    struct Row {
        const char* name;
        TestScript script;
        u8 flags;
        s64 frame_count;                // stored
        std::vector<s64> delays;        // stored, for an animation
        u32 total_delay;
        int32_t decoded_by;
        std::string log = "";  // after the "Loading file" line
        std::string prefix = "";  // before the script in the file
    } rows[] = {
        {"still.tst", {.width = 5, .height = 3, .frame_count = 1}, 0, 1, {}, 0, TEST_ID_SCRIPTED},
        {"animation.tst",
         {.width = 3, .height = 2, .frame_count = 5, .play_count = 4, .delays = {0, 99, 100, 250, 0xFFFFFFFFu}},
         0, 5, {100, 100, 100, 250, 0xFFFFFFFF}, 549,  // 550 + (2^32 - 1), kept in 32 bits
         TEST_ID_SCRIPTED},
        {"animation_kept_one.vec", {.width = 4, .height = 4, .frame_count = 3, .delays = {10, 20, 30}},
         FILE_VECTOR, 1, {}, 0, TEST_ID_SCRIPTED},
        {"vector_still.vec", {.width = 2, .height = 3, .frame_count = 1}, FILE_VECTOR, 1, {}, 0, TEST_ID_SCRIPTED},
        // "dup" is listed plain first, then with the vector flag: the first record decides.
        {"first_record.dup", {.width = 2, .height = 2, .frame_count = 2, .delays = {500, 600}},
         0, 2, {500, 600}, 1100, TEST_ID_SCRIPTED},
        {"higher_priority.shr", {.width = 2, .height = 2, .frame_count = 1}, 0, 1, {}, 0, TEST_ID_SCRIPTED},
        {"only_backup.bck", {.width = 2, .height = 2, .frame_count = 1}, 0, 1, {}, 0, TEST_ID_BACKUP},
        // The higher one declines: the next one registered for "shr" decodes it.
        {"declined.shr", {.result = PLUGIN_DECLINED, .only_plugin = TEST_ID_SCRIPTED, .width = 2, .height = 2,
                          .frame_count = 1},
         0, 1, {}, 0, TEST_ID_BACKUP, "[plugin_load_file:158] Plugin 0: Declined, asking the next\n"},
        {"first_twin.twn", {.width = 2, .height = 2, .frame_count = 1}, 0, 1, {}, 0, first_twin_id()},
        // Decoded only in part: the plug-in marked a frame, and the entry says so. (Every other
        // row is a plug-in that leaves the frames' flags 0, as one of the first interface does.)
        {"damaged.tst",
         {.width = 2, .height = 2, .frame_count = 2, .options = TEST_SCRIPT_DAMAGED_LAST, .delays = {100, 100}},
         FILE_DAMAGED, 2, {100, 100}, 200, TEST_ID_SCRIPTED},
        // By content: no plug-in registered the name's extension, or every one declined it.
        {"photo.dat", {.width = 2, .height = 2, .frame_count = 1}, 0, 1, {}, 0, TEST_ID_BACKUP,
         "[plugin_load_file:140] Named .dat but holds TIFF data: decoded as .tif\n", tiff},
        {"photo_noext", {.width = 2, .height = 2, .frame_count = 1}, 0, 1, {}, 0, TEST_ID_BACKUP,
         "[plugin_load_file:140] Named without an extension but holds TIFF data: decoded as .tif\n", tiff},
        {"declined_raw.tst", {.width = 2, .height = 2, .frame_count = 1, .options = TEST_SCRIPT_ONLY_AS_TIF}, 0, 1, {},
         0, TEST_ID_BACKUP,
         "[plugin_load_file:158] Plugin 0: Declined, asking the next\n"
         "[plugin_load_file:140] Not taken as .tst; its signature says TIFF: asking as .tif\n",
         tiff},
    };
    total_ms = 4242;
    for (const Row& row : rows) {
        std::string log;
        s64 index = load_script(row.name, row.script, &log, row.prefix);
        const FileEntry* entry = entry_at(index);
        const s64 w = row.script.width, h = row.script.height;
        ASSERT_EQ(entry->state, FILE_LOADED) << row.name << "\n" << log;
        EXPECT_EQ(log, loading_line(row.name) + row.log) << row.name;
        EXPECT_EQ(entry->flags, row.flags) << row.name;
        EXPECT_EQ(entry->width, w) << row.name;
        EXPECT_EQ(entry->height, h) << row.name;
        EXPECT_EQ(entry->file_size, (s64)(sizeof(TestScript) + row.prefix.size())) << row.name;
        EXPECT_EQ(entry->view_center[0], (f32)(w / 2)) << row.name;
        EXPECT_EQ(entry->view_center[1], (f32)(h / 2)) << row.name;
        EXPECT_EQ(entry->last_used, 4242u) << row.name;
        ASSERT_EQ(entry->frame_count, row.frame_count) << row.name;
        EXPECT_EQ(entry->play_count, row.frame_count > 1 ? row.script.play_count : 0u) << row.name;
        EXPECT_EQ(entry->total_delay, row.total_delay) << row.name;

        std::vector<const Frame*> frames;
        if (row.frame_count == 1) {
            EXPECT_EQ(entry->frames, nullptr) << row.name;
            EXPECT_EQ(entry->frame.delay, 0) << row.name;
            frames.push_back(&entry->frame);
        } else {
            ASSERT_NE(entry->frames, nullptr) << row.name;
            EXPECT_EQ(entry->frame.full.pixels, nullptr) << row.name;
            for (s64 f = 0; f < row.frame_count; f++) {
                frames.push_back(&entry->frames[f]);
                EXPECT_EQ(entry->frames[f].delay, row.delays[(size_t)f]) << row.name << " frame " << f;
            }
        }
        for (size_t f = 0; f < frames.size(); f++) {
            const Bitmap& full = frames[f]->full;
            EXPECT_EQ(full.width, w);
            EXPECT_EQ(full.height, h);
            EXPECT_EQ(full.size, 4 * w * h);
            EXPECT_EQ(frames[f]->scaled.pixels, nullptr);
            EXPECT_EQ(frames[f]->scaled_for, 0.0);
            ASSERT_NE(full.pixels, nullptr);
            int wrong = 0;
            for (s64 y = 0; y < h; y++) {
                for (s64 x = 0; x < w; x++) {
                    const u8* p = full.pixels + 4 * (y * w + x);
                    // Delivered R = x, G = y, B = frame, A = id; stored B, G, R, A.
                    wrong += p[0] != (u8)f || p[1] != (u8)y || p[2] != (u8)x || p[3] != (u8)row.decoded_by;
                }
            }
            EXPECT_EQ(wrong, 0) << row.name << " frame " << f;
        }
        expect_totals_match_catalogue();
    }
}

// The third pixel has 0xFF and 0x80 in the swapped places, so values with the top bit set are
// covered, and the fourth byte of each pixel must stay where it is.
TEST(SwapRedBlue, SwapsBytesZeroAndTwoOfEveryPixel) {
    u8 pixels[] = {1, 2, 3, 4, 10, 20, 30, 40, 0xFF, 0, 0x80, 7};
    swap_red_blue(pixels, 3);
    const u8 expected[] = {3, 2, 1, 4, 30, 20, 10, 40, 0x80, 0, 0xFF, 7};
    EXPECT_EQ(memcmp(pixels, expected, sizeof(pixels)), 0);

    // Counts around the eight-pixel steps, from an odd address: every pixel below count is
    // swapped, nothing after it is touched.
    for (s64 count : {0, 1, 7, 8, 9, 16, 23}) {
        // One byte in front makes the pixels start at an odd address, then come 24 pixels, one
        // more than the largest count, and four spare bytes.
        std::vector<u8> bytes(1 + 4 * 24 + 4);
        // 7 is odd and the buffer is shorter than 256 bytes, so no two bytes in it are equal. A
        // swapped pixel can therefore never look like an untouched one.
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (u8)(i * 7 + 1);
        std::vector<u8> before = bytes;
        swap_red_blue(bytes.data() + 1, count);
        int wrong = 0;
        // Goes through all 24 pixels whatever the count, so the ones after it are checked as well.
        // With count 9, pixels 0 to 8 must be swapped and 9 to 23 unchanged.
        for (s64 k = 0; k < 24; k++) {
            const u8* was = before.data() + 1 + 4 * k;
            const u8* now = bytes.data() + 1 + 4 * k;
            bool swapped = now[0] == was[2] && now[1] == was[1] && now[2] == was[0] && now[3] == was[3];
            bool same = memcmp(now, was, 4) == 0;
            wrong += k < count ? !swapped : !same;
        }
        EXPECT_EQ(wrong, 0) << "count " << count;
        // The byte just before the pixels must survive too, which would show a step that begins
        // too early.
        EXPECT_EQ(bytes[0], before[0]) << "count " << count;
    }
}

}  // namespace

namespace {

// Returns the first match in list order as a pointer into plugin_list, or null if no plug-in has
// the extension. The caller can compare such pointers to tell whether two extensions lead to the
// same plug-in.
const Plugin* plugin_for(const char* ext) {
    for (s64 i = 0; i < plugin_list.len; i++) {
        const Plugin* plugin = array_at<Plugin>(plugin_list, i);
        if (plugin_format_for(plugin, str_from(ext))) return plugin;
    }
    return nullptr;
}

// Waits up to limit_ms for done; whether it came.
bool arrives(const std::atomic<bool>& done, int limit_ms) {
    // The limit counts sleeps of one millisecond, so the real wait can be longer where the system
    // sleeps coarsely. The flag is read once more at the end to catch a change during the last
    // sleep.
    for (int waited = 0; !done.load() && waited < limit_ms; waited++) os_sleep_ms(1);
    return done.load();
}

// The test takes the backup plug-in's lock itself to play the part of a long decode. One thread
// then loads a file for that plug-in and another a file for a different one: the second must
// finish while the first is still held up.
TEST_F(LoadFile, APluginBusyDecodingHoldsUpOnlyItself) {
    write_script("busy.bck", {.width = 2, .height = 2, .frame_count = 1});
    write_script("other.tst", {.width = 2, .height = 2, .frame_count = 1});
    // Both entries are added before the threads start, so the threads only load and do not change
    // the catalogue's length.
    s64 busy = catalogue_add("busy.bck"), other = catalogue_add("other.tst");
    const Plugin* backup = plugin_for("bck");
    ASSERT_NE(backup, nullptr);
    // With one plug-in behind both extensions, the held lock would stop both loads and the test
    // would prove nothing. These assertions come before the threads exist, because returning with
    // a thread not yet joined would end the program.
    ASSERT_NE(backup, plugin_for("tst"));
    // The backup plug-in is in the middle of a long decode (a converter that takes its time).
    os_mutex_enter(backup->lock);
    // Atomic because the threads write them while this one reads. Each is set after load_entry has
    // returned, so true means that the load is over.
    std::atomic<bool> other_done{false}, busy_done{false};
    std::thread decodes_other([&] {
        load_entry(other);
        other_done = true;
    });
    std::thread decodes_busy([&] {
        load_entry(busy);
        busy_done = true;
    });
    // Ten seconds is only an upper limit; the wait ends as soon as the other load is done.
    bool other_finished = arrives(other_done, 10000);
    // EXPECT and not ASSERT: an early return here would leave the lock held and two threads not
    // joined.
    EXPECT_TRUE(other_finished) << "another plug-in's decode waited for the busy one";
    // Read while the lock is still held, so a finished load would mean that the plug-in was called
    // without waiting for it.
    EXPECT_FALSE(busy_done.load()) << "a plug-in is never called twice at once";
    // Must come before the joins: the busy load is waiting for this lock, and joining its thread
    // first would never return.
    os_mutex_leave(backup->lock);
    decodes_other.join();
    decodes_busy.join();
    // The entries are read only after both joins, when no thread can still be writing to them.
    EXPECT_EQ(entry_at(other)->state, FILE_LOADED);
    EXPECT_EQ(entry_at(busy)->state, FILE_LOADED);
}

}  // namespace
