// The wake-able sleep: a wake given before the wait is kept, a wait without a wake sleeps, and
// no wake is lost when wakes and waits race. A lost wake leaves a thread asleep for good,
// so the threads report progress and the test fails when progress stops (a liveness deadline,
// not a speed requirement: it is minutes above what the work needs).
#include <gtest/gtest.h>
#include <atomic>
#include "foundation/os.h"

namespace {

constexpr u32 DEADLINE_MS = 120000;

// Waits until done reaches target or the deadline passes; true when it got there.
bool await(const std::atomic<int>& done, int target) {
    for (u32 waited = 0; waited < DEADLINE_MS; waited += 1) {
        if (done.load() >= target) return true;
        os_sleep_ms(1);
    }
    return done.load() >= target;
}

// One sleeper thread and its wake. Records live on the heap and are leaked on failure, since a
// stuck thread may still touch them.
struct Sleeper {
    OsWake wake;
    std::atomic<int> ready{0};
    std::atomic<int> go{0};
    std::atomic<int> returned{0};
};

void sleeper_entry(void* arg) {
    Sleeper* s = (Sleeper*)arg;
    s->ready.store(1);
    while (!s->go.load()) os_sleep_ms(1);
    os_wake_wait(&s->wake);
    s->returned.store(1);
    os_wake_wait(&s->wake);  // the second wait needs a second wake
    s->returned.store(2);
}

TEST(OsWake, WakeBeforeWaitIsKeptAndAWaitWithoutOneSleeps) {
    Sleeper* s = new Sleeper;
    u64 handle = 0;
    os_wake_init(&s->wake);
    ASSERT_TRUE(os_thread_start(sleeper_entry, s, &handle));
    ASSERT_TRUE(await(s->ready, 1));
    os_wake_signal(&s->wake);  // the thread is not sleeping yet
    s->go.store(1);
    ASSERT_TRUE(await(s->returned, 1)) << "a wake given before the wait was lost";
    // The first wait consumed the wake; the second must sleep until the next one. A wrong
    // early return is caught here; a correct sleeper can never fail this check.
    os_sleep_ms(50);
    EXPECT_EQ(s->returned.load(), 1) << "a wait returned without a wake";
    os_wake_signal(&s->wake);
    ASSERT_TRUE(await(s->returned, 2)) << "the wake of a sleeping sleeper was lost";
    delete s;
}

// Two threads hand a turn back and forth, each waking the other and then sleeping.
constexpr int PING_PONG_ROUNDS = 10000;

struct PingPong {
    OsWake wake[2];
    std::atomic<int> turn{0};  // whose turn: the round number's parity
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    u64 handle[2];
};
struct Player {
    PingPong* game;
    int me;
};

void player_entry(void* arg) {
    Player* p = (Player*)arg;
    PingPong* g = p->game;
    g->started.fetch_add(1);
    while (g->started.load() < 3) os_sleep_ms(1);  // both wakes initialised
    for (;;) {
        int t = g->turn.load();
        if (t >= 2 * PING_PONG_ROUNDS) break;
        if (t % 2 != p->me) {
            os_wake_wait(&g->wake[p->me]);
            continue;  // a kept wake may return early: look at the turn again
        }
        g->turn.store(t + 1);
        os_wake_signal(&g->wake[1 - p->me]);
    }
    os_wake_signal(&g->wake[1 - p->me]);  // let the other one see the end
    g->done.fetch_add(1);
}

TEST(OsWake, PingPongLosesNoWake) {
    PingPong* g = new PingPong;
    Player* players = new Player[2]{{g, 0}, {g, 1}};
    for (int i = 0; i < 2; i++) os_wake_init(&g->wake[i]);
    for (int i = 0; i < 2; i++) ASSERT_TRUE(os_thread_start(player_entry, &players[i], &g->handle[i]));
    g->started.fetch_add(1);
    ASSERT_TRUE(await(g->done, 2)) << "stuck at turn " << g->turn.load();
    EXPECT_EQ(g->turn.load(), 2 * PING_PONG_ROUNDS);
    delete[] players;
    delete g;
}

// Two producers publish items and wake one consumer without ever waiting themselves, so wakes
// land while the consumer runs, is about to sleep, is suspended and is being resumed.
constexpr int ITEMS_PER_PRODUCER = 2000;

struct Queue {
    OsWake wake;
    std::atomic<int> items{0};
    std::atomic<int> ready{0};
    std::atomic<int> consumed{0};
    std::atomic<int> done{0};
};

void consumer_entry(void* arg) {
    Queue* q = (Queue*)arg;
    while (!q->ready.load()) os_sleep_ms(1);
    while (q->items.load() < 2 * ITEMS_PER_PRODUCER) {
        os_wake_wait(&q->wake);
        q->consumed.store(q->items.load());
    }
    q->done.fetch_add(1);
}

volatile int pause_sink;

void producer_entry(void* arg) {
    Queue* q = (Queue*)arg;
    while (!q->ready.load()) os_sleep_ms(1);
    for (int i = 0; i < ITEMS_PER_PRODUCER; i++) {
        q->items.fetch_add(1);
        os_wake_signal(&q->wake);
        // Pauses of varied length, some long enough for the consumer to fall asleep, put the
        // next wake at a different point of the consumer's wait each time.
        for (int spin = (i * 7919) % 100000; spin > 0; spin--) pause_sink = spin;
    }
    q->done.fetch_add(1);
}

TEST(OsWake, RacingSignallersLoseNoWake) {
    Queue* q = new Queue;
    u64 consumer = 0, producer = 0;
    os_wake_init(&q->wake);
    ASSERT_TRUE(os_thread_start(consumer_entry, q, &consumer));
    ASSERT_TRUE(os_thread_start(producer_entry, q, &producer));
    ASSERT_TRUE(os_thread_start(producer_entry, q, &producer));
    q->ready.store(1);
    ASSERT_TRUE(await(q->done, 3)) << "consumer saw " << q->consumed.load() << " of " << q->items.load();
    delete q;
}

}  // namespace
