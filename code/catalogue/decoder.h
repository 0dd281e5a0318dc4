// The decoder thread: decodes the file asked for (a reduced first picture when the file is about
// to be fitted and its plug-in offers one, then its full picture), and once that file is on show
// the files around it in the direction of travel. One decode at a time; a file passed by while
// a decode runs is never decoded. The main thread never decodes.
#pragma once
#include <atomic>
#include "catalogue/worker_sleep.h"
#include "foundation/base.h"

// The decoder's sleep, its record and its wake counts.
extern WorkerSleep decoder_sleep;

// The box a file's first picture is fitted into (the view's content area), kept by whoever shows
// the files; the reduced first decode is asked for this size. 0 x 0: no reduced decodes.
extern std::atomic<s64> fit_box_width, fit_box_height;

// The full picture after a reduced one, and the files ahead, wait until the file asked for has
// been asked for this long: while the user steps on quickly, a decode that cannot be stopped
// would only hold up the next file's. Starts at DECODE_QUIET_MS (tests lower it).
constexpr u32 DECODE_QUIET_MS = 200;
extern std::atomic<u32> decode_quiet_ms;

// Creates the decoder's arena and sleep; start-up, main thread, before the first open_file.
bool decoder_init();
// Starts the decoder thread; false, and no thread, when it cannot start. Main thread, once.
bool decoder_start();
// The thread's body; never returns.
void decoder_worker(Thread* self);
// Any thread: makes the decoder look at what is asked soon; a wake is never lost.
void wake_decoder();

// One decode: chooses the job (the file asked for, its full picture after a reduced one, or a
// look-ahead), decodes it without the catalogue's locks and commits it to its entry, unless the
// folder changed meanwhile. False when there was nothing to do yet; *due_in_ms (may be null) is
// then how long until held-back work is due, 0 when there is none. The decoder thread's step; a
// program without that thread may call it itself, never two at once.
bool decode_step(u32* due_in_ms = nullptr);
