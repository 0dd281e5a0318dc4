// worker_sleep.h: the wake is made by the worker itself under the record's lock; a wake that
// finds it not made yet is not needed, since whatever the waker changed before taking the lock
// the worker sees after taking it, and its first pass looks at everything.
#include "catalogue/worker_sleep.h"

static std::atomic_ref<u64> sleeping_flag(Thread* thread) { return std::atomic_ref<u64>(thread->state[0]); }

void worker_sleep_init(WorkerSleep* sleep) {
    os_mutex_init(&sleep->lock);
    sleep->lock_made.store(true);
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
    if (!sleep->thread) sleep->thread = self;
    os_wake_init(&sleep->wake, self->handle);
    sleep->ready = true;
}

void worker_wake(WorkerSleep* sleep) {
    sleep->wake_count.fetch_add(1);
    if (!sleep->lock_made.load()) return;
    MutexScope lock(&sleep->lock);
    if (!sleep->ready) return;
    if (sleep->thread) sleeping_flag(sleep->thread).store(0);
    os_wake_signal(&sleep->wake);
}

void worker_sleep_until_woken(WorkerSleep* sleep, u64 seen) {
    Thread* self = sleep->thread;
    if (self) sleeping_flag(self).store(1);
    sleep->caught_up.store(seen);
    os_wake_wait(&sleep->wake);
    if (self) sleeping_flag(self).store(0);
}

bool worker_settle(WorkerSleep* sleep, u32 timeout_ms) {
    worker_wake(sleep);
    u64 target = sleep->wake_count.load();
    for (u32 waited = 0; sleep->caught_up.load() < target; waited++) {
        if (waited >= timeout_ms) return false;
        os_sleep_ms(1);
    }
    return true;
}
