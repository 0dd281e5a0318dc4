// The loader's sleep: a wake given at any moment, before or during the wait, is never lost.
// Run under ThreadSanitizer, which also checks the hand-over of the thread record.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/arena.h"
#include "foundation/os.h"

namespace {

struct PingPong {
    OsWake to_worker;
    OsWake to_main;
    std::atomic<int> rounds_done{0};
    int rounds = 0;
};
PingPong game;

TEST(Wake, SignalBeforeWaitIsKept) {
    OsWake w;
    os_wake_init(&w);
    os_wake_signal(&w);
    os_wake_signal(&w);  // two wakes before a wait are one pending wake
    os_wake_wait(&w);    // returns at once
    SUCCEED();
}

TEST(Wake, PingPongNeverStalls) {
    game.rounds = 20000;
    os_wake_init(&game.to_main);
    os_wake_init(&game.to_worker);
    Thread* worker = thread_create([](Thread* self) {
        for (int i = 0; i < game.rounds; ++i) {
            os_wake_wait(&game.to_worker);
            game.rounds_done.fetch_add(1, std::memory_order_relaxed);
            os_wake_signal(&game.to_main);
        }
        (void)self;
    });
    ASSERT_NE(worker, nullptr);
    for (int i = 0; i < game.rounds; ++i) {
        os_wake_signal(&game.to_worker);
        os_wake_wait(&game.to_main);
    }
    EXPECT_EQ(game.rounds_done.load(), game.rounds);
}

}  // namespace
