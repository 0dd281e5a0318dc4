// The decoded half of the memory budget under small limits: which entry goes first, that the
// entry being loaded stays, and that the four totals always equal the pictures present.
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue_test_support.h"
#include "foundation/arena.h"

namespace {

const char* const UNLOAD_LINE = "[load_file:896] unload\n";

struct MemoryBudget : testing::Test {
    static void SetUpTestSuite() {
        registry_reset();
        discover_test_plugins("host");
        discover_test_plugins("first_form");
    }
    void TearDown() override {
        expect_totals_match_catalogue();
        catalogue_clear();
        decoded_count_limit = DECODED_COUNT_LIMIT;
        decoded_bytes_limit = DECODED_BYTES_LIMIT;
    }
    // Writes a w x h script of frames frames for name, adds its entry and returns the index.
    s64 add(const char* name, s64 w, s64 h, s64 frames = 1, u32 options = 0) {
        write_script(name, TestScript{.width = w, .height = h, .frame_count = frames, .options = options});
        return catalogue_add(name);
    }
    // Loads entry index at the given clock; returns the number of "unload" lines it logged (the
    // whole log goes to last_log).
    int load_at(s64 index, s64 ms) {
        total_ms = ms;
        LogCapture log;
        load_entry(index);
        int unloads = 0;
        for (const std::string& line : log_lines(log.text)) unloads += line == UNLOAD_LINE;
        expect_totals_match_catalogue();
        last_log = log.text;
        return unloads;
    }
    std::string last_log;
    static FileState state(s64 index) { return entry_at(index)->state; }
};

TEST_F(MemoryBudget, CountLimitReleasesTheLeastRecentlyUsedOtherFile) {
    decoded_count_limit = 3;
    s64 never = add("never_loaded.tst", 2, 2);  // last_used 0, but not loaded: never a victim
    s64 a = add("a.tst", 2, 2), b = add("b.tst", 2, 2), c = add("c.tst", 2, 2);
    s64 d = add("d.tst", 2, 2), e = add("e.tst", 2, 2);
    EXPECT_EQ(load_at(a, 30), 0);
    EXPECT_EQ(load_at(b, 10), 0);
    EXPECT_EQ(load_at(c, 20), 0);
    EXPECT_EQ(decoded_count.load(), 3u);

    EXPECT_EQ(load_at(d, 40), 1);
    EXPECT_EQ(state(b), FILE_UNLOADED);
    EXPECT_EQ(entry_at(b)->frame_count, 0);
    EXPECT_EQ(state(never), FILE_LISTED);

    // The file being loaded has the oldest stamp of all and still stays.
    EXPECT_EQ(load_at(e, 0), 1);
    EXPECT_EQ(state(e), FILE_LOADED);
    EXPECT_EQ(state(c), FILE_UNLOADED);
    EXPECT_EQ(state(a), FILE_LOADED);
    EXPECT_EQ(state(d), FILE_LOADED);

    // An unloaded file decodes again with fresh pictures; now e (stamp 0) is the oldest other.
    EXPECT_EQ(load_at(b, 50), 1);
    EXPECT_EQ(state(b), FILE_LOADED);
    EXPECT_EQ(state(e), FILE_UNLOADED);
    EXPECT_EQ(decoded_count.load(), 3u);
    EXPECT_EQ(decoded_bytes.load(), 3u * 16);

    // A released file whose next decode fails holds nothing, like any failed file.
    write_script("c.tst", TestScript{.result = 3, .width = 2, .height = 2, .frame_count = 1});
    EXPECT_EQ(load_at(c, 60), 0);
    EXPECT_EQ(state(c), FILE_FAILED);
    EXPECT_EQ(entry_at(c)->frame_count, 0);
}

TEST_F(MemoryBudget, EqualStampsReleaseTheFirstInCatalogueOrder) {
    decoded_count_limit = 2;
    s64 x = add("x.tst", 1, 1), y = add("y.tst", 1, 1), z = add("z.tst", 1, 1);
    load_at(x, 5);
    load_at(y, 5);
    EXPECT_EQ(load_at(z, 9), 1);
    EXPECT_EQ(state(x), FILE_UNLOADED);
    EXPECT_EQ(state(y), FILE_LOADED);
    EXPECT_EQ(state(z), FILE_LOADED);
}

// The byte limit holds as the plug-in takes its blocks: a picture larger than the budget by
// itself (one block, or an animation's frames that the plug-in reserved together) is refused
// before anything else is released, fails saying so and gives back what it took; one that fits
// makes room by releasing the least recently used, as many as it needs and no more. A plug-in
// that does not reserve has its frames counted one by one: the pictures released to make room
// for the first ones are gone when a later one is refused.
TEST_F(MemoryBudget, ByteLimitHoldsAsTheBlocksAreTaken) {
    decoded_bytes_limit = 100;
    s64 a = add("a.tst", 2, 2), b = add("b.tst", 2, 2), c = add("c.tst", 4, 4);  // 16, 16, 64 bytes
    s64 big = add("big.tst", 6, 6);                                            // 144 bytes
    s64 reserved = add("reserved.tst", 2, 2, 7, TEST_SCRIPT_RESERVE);          // 7 frames of 16
    s64 mid = add("mid.tst", 2, 4);                                            // 32 bytes
    s64 tiny = add("tiny.tst", 1, 1);                                          // 4 bytes
    s64 unreserved = add("unreserved.tst", 2, 2, 7);
    load_at(a, 1);
    load_at(b, 2);
    EXPECT_EQ(load_at(c, 3), 0);  // 96 bytes fit
    EXPECT_EQ(decoded_bytes.load(), 96u);

    auto expect_refused = [&](s64 index) {
        EXPECT_EQ(state(index), FILE_FAILED);
        EXPECT_EQ(entry_at(index)->failure, FAILURE_OVER_BUDGET);
        std::string failed = "FAILED TO LOAD IMAGE " + std::string(entry_at(index)->name.data) +
                             ": too large for the memory budget\n";
        EXPECT_NE(last_log.find(failed), std::string::npos) << last_log;
    };
    for (s64 refused : {big, reserved}) {
        EXPECT_EQ(load_at(refused, 4), 0) << "nothing is released for it";
        expect_refused(refused);
        for (s64 kept : {a, b, c}) EXPECT_EQ(state(kept), FILE_LOADED);
        EXPECT_EQ(decoded_bytes.load(), 96u);
    }

    EXPECT_EQ(load_at(mid, 5), 2) << "a and b make room for 32 bytes beside c's 64";
    EXPECT_EQ(state(a), FILE_UNLOADED);
    EXPECT_EQ(state(b), FILE_UNLOADED);
    EXPECT_EQ(state(c), FILE_LOADED);
    EXPECT_EQ(load_at(tiny, 6), 0) << "100 bytes fit";
    EXPECT_EQ(decoded_bytes.load(), 100u);

    EXPECT_EQ(load_at(unreserved, 7), 2) << "c and mid made room for its first six frames";
    expect_refused(unreserved);
    EXPECT_EQ(state(tiny), FILE_LOADED);
    EXPECT_EQ(decoded_bytes.load(), 4u);
}

// A plug-in of the first form of the interface never reserves (it has no such slot): its blocks
// are counted as it takes them, and one the budget cannot hold fails it as any other.
TEST_F(MemoryBudget, APlugInOfTheFirstFormIsCountedAsItAllocates) {
    decoded_bytes_limit = 100;
    s64 fits = add("fits.old", 2, 2, 6), over = add("over.old", 2, 2, 7);  // 96 and 112 bytes
    EXPECT_EQ(load_at(fits, 1), 0);
    EXPECT_EQ(state(fits), FILE_LOADED);
    EXPECT_EQ(entry_at(fits)->frames[0].full.pixels[3], TEST_ID_FIRST_FORM);
    EXPECT_EQ(load_at(over, 2), 1) << "fits makes room for its first frames";
    EXPECT_EQ(state(over), FILE_FAILED);
    EXPECT_EQ(entry_at(over)->failure, FAILURE_OVER_BUDGET);
}

// What a worker-made reduction looks like to the budget: a block counted in the scaled totals.
void attach_scaled(Frame* frame, s64 size) {
    os_mutex_enter(&budget_lock);
    frame->scaled = Bitmap{1, 1, (u8*)mem_realloc(nullptr, (u64)size), size};
    frame->scaled_for = 0.5;
    scaled_count += 1;
    scaled_bytes += (u64)size;
    os_mutex_leave(&budget_lock);
}

TEST_F(MemoryBudget, AnimationsAndScaledPicturesLeaveWithTheirTotals) {
    decoded_count_limit = 2;
    s64 anim = add("anim.tst", 2, 2, 3);    // three 16-byte frames
    s64 vector = add("drop.vec", 2, 2, 3);  // kept as one 16-byte frame
    s64 s1 = add("s1.tst", 2, 2), s2 = add("s2.tst", 2, 2);
    load_at(anim, 1);
    load_at(vector, 2);
    EXPECT_EQ(decoded_bytes.load(), 48u + 16u);
    attach_scaled(&entry_at(anim)->frames[1], 64);
    attach_scaled(&entry_at(vector)->frame, 32);
    expect_totals_match_catalogue();

    EXPECT_EQ(load_at(s1, 3), 1);
    EXPECT_EQ(state(anim), FILE_UNLOADED);
    EXPECT_EQ(entry_at(anim)->frames, nullptr);
    EXPECT_EQ(scaled_count.load(), 1u);
    EXPECT_EQ(scaled_bytes.load(), 32u);

    EXPECT_EQ(load_at(s2, 4), 1);
    EXPECT_EQ(state(vector), FILE_UNLOADED);
    EXPECT_EQ(scaled_count.load(), 0u);
    EXPECT_EQ(scaled_bytes.load(), 0u);
    EXPECT_EQ(entry_at(vector)->frame.scaled_for, 0.0);
}

TEST_F(MemoryBudget, DecodingALoadedEntryAgainCountsItOnce) {
    s64 a = add("again.tst", 3, 3);
    load_at(a, 1);
    attach_scaled(&entry_at(a)->frame, 16);
    load_at(a, 2);
    EXPECT_EQ(state(a), FILE_LOADED);
    EXPECT_EQ(decoded_count.load(), 1u);
    EXPECT_EQ(decoded_bytes.load(), 36u);
    EXPECT_EQ(scaled_count.load(), 0u);
}

}  // namespace
