// The sleep of a catalogue worker thread and its wake-up: a wake that arrives while the worker
// is busy or just deciding to sleep is kept, never lost, and the counts of wakes asked and
// caught up tell a waiter when everything asked before a wake has been done. The loader also
// sleeps on its folder watch, with a time limit while changes settle. Knows nothing of what the
// worker does.
#pragma once
#include <atomic>
#include "foundation/arena.h"
#include "foundation/os.h"

struct WorkerSleep {
    Thread* thread;  // null until the worker started; state[0] is 1 while it sleeps; under lock
    OsWake wake;
    OsMutex lock;
    // Set once the wake and the lock exist: before that (the catalogue not started, as in the
    // viewer's own tests) a wake is only counted.
    std::atomic<bool> made;
    // worker_wake calls so far, and the count the worker had seen when it last began a pass
    // that ended in sleep: once caught_up reaches a value of wake_count, everything asked for
    // before that wake has been done.
    std::atomic<u64> wake_count;
    std::atomic<u64> caught_up;
};

// Creates the wake and the lock; start-up, main thread, before the worker starts.
void worker_sleep_init(WorkerSleep* sleep);
// Starts the worker thread with entry and records it; false, and no thread, when it cannot start.
bool worker_sleep_start(WorkerSleep* sleep, void (*entry)(Thread* self));
// The worker, first thing: records its own thread.
void worker_sleep_begin(WorkerSleep* sleep, Thread* self);
// Any thread: makes the worker run a pass soon.
void worker_wake(WorkerSleep* sleep);
// The worker, when a pass that began having seen the wake count seen finds nothing to do:
// sleeps until the next wake (at once when one came meanwhile), or, with a watch (may be null),
// until the watched folder has changes, or until timeout_ms (OS_WAIT_FOREVER: no limit) passed.
void worker_sleep_until_woken(WorkerSleep* sleep, u64 seen, OsFolderWatch* watch = nullptr,
                              u32 timeout_ms = OS_WAIT_FOREVER);
// Waits until the worker has done everything asked of it before this call (a wake is given
// first), or timeout_ms passed; false on the timeout.
bool worker_settle(WorkerSleep* sleep, u32 timeout_ms);
