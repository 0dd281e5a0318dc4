// Counter ticks to microseconds: the one conversion every clock of the viewer uses. Pure
// arithmetic, no state.
#pragma once
#include "base.h"

// ticks x 1,000,000 / frequency, exact and without overflow for any tick count (frequencies up
// to 1.8 x 10^13 ticks per second): whole seconds and the rest are converted apart, since the
// plain product overflows after a few hours of a nanosecond counter.
constexpr u64 counter_ticks_to_us(u64 ticks, u64 frequency) {
    if (frequency == 0) frequency = 1;
    return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}
// Microseconds from earlier to later ticks of the counter; 0 if the counter went backwards.
constexpr u64 counter_elapsed_us(s64 earlier, s64 later, u64 frequency) {
    return later <= earlier ? 0 : counter_ticks_to_us((u64)later - (u64)earlier, frequency);
}
