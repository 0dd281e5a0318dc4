// The main loop's millisecond clock: milliseconds since start, advanced once per main-loop pass
// by the main thread only. Decoding and scaling stamp FileEntry.last_used with it, and the
// loader thread reads it without a lock, hence one atomic word.
#pragma once
#include <atomic>
#include "foundation/base.h"

extern std::atomic<s64> total_ms;
