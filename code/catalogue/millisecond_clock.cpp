// Storage of the millisecond clock. The main loop is its only writer; nothing here advances it,
// so a test or a decode sees exactly the value the loop last stored.
#include "catalogue/millisecond_clock.h"

std::atomic<s64> total_ms{0};
