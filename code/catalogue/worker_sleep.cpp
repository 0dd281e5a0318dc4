// worker_sleep.h. The wake exists before the worker starts, so a wake given before its first
// sleep makes that sleep end at once; the worker's first pass looks at everything anyway.
#include "catalogue/worker_sleep.h"

// Puts a worker thread to sleep and wakes it, counting wakes so another thread can wait until it
// has caught up. worker_wake raises wake_count and signals; worker_sleep_until_woken publishes the
// count its caller saw as caught_up. worker_settle polls caught_up against the count after its own
// wake.
static std::atomic_ref<u64> sleeping_flag(Thread* thread) { return std::atomic_ref<u64>(thread->state[0]); }

void worker_sleep_init(WorkerSleep* sleep) {
    os_mutex_init(&sleep->lock);
    os_wake_init(&sleep->wake);
    sleep->made.store(true);
}

bool worker_sleep_start(WorkerSleep* sleep, void (*entry)(Thread* self)) {
    Thread* thread = thread_create(entry);
    if (!thread) return false;
    MutexScope lock(&sleep->lock);
    if (!sleep->thread) sleep->thread = thread;
    return true;
}

void worker_sleep_begin(WorkerSleep* sleep, Thread* self) {
    MutexScope lock(&sleep->lock);
    // The new thread may get here before worker_sleep_start stores it; whichever takes the lock
    // first records it.
    if (!sleep->thread) sleep->thread = self;
}

void worker_wake(WorkerSleep* sleep) {
    sleep->wake_count.fetch_add(1);
    if (!sleep->made.load()) return;
    {
        MutexScope lock(&sleep->lock);
        if (sleep->thread) sleeping_flag(sleep->thread).store(0);
    }
    os_wake_signal(&sleep->wake);
}

void worker_sleep_until_woken(WorkerSleep* sleep, u64 seen, OsFolderWatch* watch, u32 timeout_ms) {
    Thread* self = sleep->thread;
    if (self) sleeping_flag(self).store(1);
    // Stored before the wait because worker_settle polls it while the worker sleeps; seen must be
    // read before looking for work, or settling could end early.
    sleep->caught_up.store(seen);
    os_wake_wait_watching(&sleep->wake, watch, timeout_ms);
    if (self) sleeping_flag(self).store(0);
}

bool worker_settle(WorkerSleep* sleep, u32 timeout_ms) {
    worker_wake(sleep);
    u64 target = sleep->wake_count.load();
    for (u32 waited = 0; sleep->caught_up.load() < target; waited++) {
        // Counts one-millisecond sleeps, not clock time, so the real wait can run longer.
        if (waited >= timeout_ms) return false;
        os_sleep_ms(1);
    }
    return true;
}
