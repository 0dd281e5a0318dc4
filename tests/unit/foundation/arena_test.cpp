// Arenas: the growth rule, block headers, the scratch arena's in-place growth and copies,
// and the thread allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "foundation/arena.h"
#include "foundation/os.h"
#include "foundation/str.h"

namespace {

struct TestArena {
    Arena arena;
    explicit TestArena(u64 reserve_pages, u64 commit_pages) {
        EXPECT_TRUE(arena_init(&arena, reserve_pages * page_size, commit_pages * page_size));
    }
};

TEST(Arena, InitRoundsToPagesAndStartsEmpty) {
    Arena a;
    ASSERT_TRUE(arena_init(&a, page_size * 3 + 1, 1));
    EXPECT_EQ(a.reserved, page_size * 4);
    EXPECT_EQ(a.committed, page_size);
    EXPECT_EQ(a.pos, 0u);
    EXPECT_EQ(a.last, nullptr);
}

TEST(Arena, ReservationFailureIsReported) {
    Arena a;
    // No machine gives a single range of 2^62 bytes.
    EXPECT_FALSE(arena_init(&a, (u64)1 << 62, page_size));
    EXPECT_EQ(a.base, nullptr);
    EXPECT_EQ(arena_push(&a, 8), nullptr);
}

TEST(Arena, PushLaysOutHeaderAndRoundsToEight) {
    TestArena t(16, 1);
    Arena& a = t.arena;
    struct Case { u64 size, recorded; } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {100, 104}};
    u64 pos = 0;
    for (const Case& c : cases) {
        u8* p = (u8*)arena_push(&a, c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(p, a.base + pos + 8) << c.size;
        EXPECT_EQ(arena_block_size(p), c.recorded) << c.size;
        EXPECT_EQ((uintptr_t)p % 8, 0u) << c.size;
        EXPECT_EQ(a.last, p) << c.size;
        pos += c.recorded + 8;
        EXPECT_EQ(a.pos, pos) << c.size;
    }
    arena_reset(&a);
    EXPECT_EQ(a.pos, 0u);
    EXPECT_EQ(a.last, nullptr);
}

TEST(Arena, GrowthRuleCommitsByDoubling) {
    TestArena t(16, 1);
    Arena& a = t.arena;
    // A block ending exactly at the committed end commits nothing.
    ASSERT_NE(arena_push(&a, page_size - 8), nullptr);
    EXPECT_EQ(a.pos, page_size);
    EXPECT_EQ(a.committed, page_size);
    // One byte more doubles the commit...
    ASSERT_NE(arena_push(&a, 1), nullptr);
    EXPECT_EQ(a.committed, 2 * page_size);
    // ...and a large block doubles as often as needed (2 -> 4 -> 8 pages).
    ASSERT_NE(arena_push(&a, 5 * page_size), nullptr);
    EXPECT_EQ(a.committed, 8 * page_size);
    // The last page of the block is writable.
    memset(a.base, 0xAB, a.pos);
}

TEST(Arena, PushPastReservationLeavesArenaUnchanged) {
    TestArena t(4, 1);
    Arena& a = t.arena;
    void* first = arena_push(&a, 16);
    Arena before = a;
    EXPECT_EQ(arena_push(&a, 4 * page_size), nullptr);
    EXPECT_EQ(a.pos, before.pos);
    EXPECT_EQ(a.committed, before.committed);
    EXPECT_EQ(a.last, first);
    EXPECT_EQ(arena_push(&a, ~(u64)0 - 3), nullptr);  // rounding would wrap
    EXPECT_EQ(a.pos, before.pos);
}

TEST(Arena, DoublingOnlyReachesPowerOfTwoMultiples) {
    // Reservation of 3 pages with 1 committed: doubling gives 2, then 4 > 3 fails.
    TestArena t(3, 1);
    Arena& a = t.arena;
    ASSERT_NE(arena_push(&a, 2 * page_size - 8), nullptr);
    EXPECT_EQ(a.committed, 2 * page_size);
    EXPECT_EQ(arena_push(&a, 8), nullptr);
    EXPECT_EQ(a.committed, 2 * page_size);
}

class Scratch : public testing::Test {
  protected:
    void SetUp() override {
        if (!scratch_arena.base) {
            ASSERT_TRUE(arena_init(&scratch_arena, 64 * page_size, page_size));
        }
        scratch_reset(0);
    }
};

TEST_F(Scratch, NewBlocksAreZeroEvenOverReusedBytes) {
    u8* a = (u8*)scratch_realloc(nullptr, 64);
    memset(a, 0xFF, 64);
    scratch_reset(0);
    u8* b = (u8*)scratch_realloc(nullptr, 64);
    EXPECT_EQ(a, b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(Scratch, SmallerOrEqualSizeChangesNothing) {
    u8* a = (u8*)scratch_realloc(nullptr, 20);
    u64 pos = scratch_mark();
    EXPECT_EQ(scratch_realloc(a, 24), a);  // recorded size is 24
    EXPECT_EQ(scratch_realloc(a, 1), a);
    EXPECT_EQ(scratch_mark(), pos);
}

TEST_F(Scratch, LastBlockGrowsInPlaceWithZeroedTail) {
    u8* a = (u8*)scratch_realloc(nullptr, 16);
    memset(a, 7, 16);
    u8* b = (u8*)scratch_realloc(a, 3 * page_size);
    ASSERT_EQ(a, b);
    EXPECT_EQ(arena_block_size(b), 3 * page_size);
    EXPECT_EQ(scratch_mark(), 3 * page_size + 8);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(b[i], 7);
    for (u64 i = 16; i < 3 * page_size; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST_F(Scratch, EarlierBlockIsCopiedToANewOne) {
    u8* a = (u8*)scratch_realloc(nullptr, 16);
    memset(a, 5, 16);
    scratch_realloc(nullptr, 8);  // a is no longer the last block
    u8* b = (u8*)scratch_realloc(a, 40);
    ASSERT_NE(a, b);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(b[i], 5);
    for (int i = 16; i < 40; ++i) ASSERT_EQ(b[i], 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(a[i], 5);  // the old block stays valid
}

TEST_F(Scratch, ResetForgetsTheLastBlock) {
    u8* a = (u8*)scratch_realloc(nullptr, 16);
    u64 mark = scratch_mark();
    scratch_reset(mark);
    u8* b = (u8*)scratch_realloc(a, 32);
    EXPECT_NE(a, b);  // copied, not grown, because the arena no longer knows a as its last block
}

TEST_F(Scratch, TextFormattedAfterABlockIsNotGrownOver) {
    u8* a = (u8*)scratch_realloc(nullptr, 16);
    Str text = arena_printf(&scratch_arena, "%s", "formatted after the block");
    u8* b = (u8*)scratch_realloc(a, 64);
    EXPECT_NE(a, b) << "the block is no longer the last one: it must move, not grow in place";
    EXPECT_EQ(std::string(text.data, (size_t)text.len), "formatted after the block");
}

std::atomic<uintptr_t> other_thread_base{0};
std::atomic<u64> other_thread_mark{0};

TEST_F(Scratch, EachThreadHasItsOwnArena) {
    u8* mine = (u8*)scratch_realloc(nullptr, 32);
    u64 mark = scratch_mark();
    other_thread_mark = 0;
    Thread* t = thread_create([](Thread*) {
        // A thread that never set one up gets its own on first use.
        void* block = scratch_realloc(nullptr, 48);
        other_thread_base.store((uintptr_t)scratch_arena.base);
        u64 used = block ? scratch_mark() : 1;
        scratch_reset(0);
        other_thread_mark.store(used);
    });
    ASSERT_NE(t, nullptr);
    while (other_thread_mark.load() == 0) os_sleep_ms(1);
    EXPECT_NE(other_thread_base.load(), (uintptr_t)scratch_arena.base);
    EXPECT_EQ(other_thread_mark.load(), 48u + 8u);
    EXPECT_EQ(scratch_mark(), mark) << "the other thread's decode did not touch this arena";
    EXPECT_EQ(scratch_realloc(mine, 32), mine);
    os_heap_free(t);
}

TEST_F(Scratch, FailedGrowthKeepsBlockAndArena) {
    u8* a = (u8*)scratch_realloc(nullptr, 16);
    memset(a, 9, 16);
    u64 pos = scratch_mark();
    EXPECT_EQ(scratch_realloc(a, scratch_arena.reserved * 2), nullptr);
    EXPECT_EQ(scratch_mark(), pos);
    EXPECT_EQ(arena_block_size(a), 16u);
    EXPECT_EQ(scratch_realloc(a, 16), a);
}

TEST(ThreadAllocator, ZeroedWhenNewNotClearedWhenGrown) {
    u8* p = (u8*)mem_realloc(nullptr, 256);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0);
    memset(p, 0x5A, 256);
    p = (u8*)mem_realloc(p, 100000);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0x5A);  // contents kept
    mem_free(p);
    EXPECT_EQ(thread_allocator()->alloc, heap_allocator.alloc);
}

std::atomic<int> thread_runs;

TEST(Thread, RunsEntryWithItsRecordAndHandle) {
    thread_runs = 0;
    Thread* t = thread_create([](Thread* self) {
        // The handle is stored before the entry runs.
        self->state[1] = self->handle;
        // A block from this thread's allocator, released on the main thread below.
        self->state[0] = (u64)(uintptr_t)mem_realloc(nullptr, 64);
        thread_runs.store(1, std::memory_order_release);
    });
    ASSERT_NE(t, nullptr);
    while (thread_runs.load(std::memory_order_acquire) == 0) os_sleep_ms(1);
    EXPECT_EQ(t->state[1], t->handle);
    EXPECT_NE(t->state[0], 0u);
    mem_free((void*)(uintptr_t)t->state[0]);
    os_heap_free(t);  // the entry has returned its last access before the flag
}

}  // namespace
