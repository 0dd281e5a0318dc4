// Storage of the millisecond clock; the main loop is its only writer.
#include "catalogue/millisecond_clock.h"

std::atomic<s64> total_ms{0};
