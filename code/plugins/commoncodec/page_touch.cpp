// A helper thread that writes each page of a fresh heap block once, so that the page faults of
// its first writes overlap a decode's work instead of adding to it. The helper writes only to
// the block it is given, which nothing else may read or write until it is joined.
#include <pthread.h>

#include "codec.h"

namespace {

// The first write to each page of a fresh heap block is a page fault, and on Linux a fault costs
// about a third of what inflating a page of rows does; a 24-megapixel picture's blocks take some
// 50 000 of them. The helper writes the zero that each page of a fresh block holds (the host's
// blocks come zeroed): a read first would fault twice. Ranges below this size are left alone.
constexpr uint64_t TOUCH_MIN_BYTES = 1u << 20;
constexpr uint64_t PAGE_BYTES = 4096;

void touch_pages(uint8_t* start, uint64_t bytes) {
    volatile uint8_t* p = start;
    for (uint64_t at = 0; at < bytes; at += PAGE_BYTES) p[at] = 0;
}

void* page_touch_main(void* context) {
    PageTouch* touch = (PageTouch*)context;
    touch_pages(touch->start, touch->bytes);
    return nullptr;
}

}  // namespace

void page_touch_end(PageTouch* touch) {
    if (touch->running) pthread_join(touch->thread, nullptr);
    touch->running = false;
}

// A helper that cannot be started leaves the pages to fault where they are first written.
void page_touch_begin(PageTouch* touch, uint8_t* start, uint64_t bytes) {
    if (bytes < TOUCH_MIN_BYTES) return;
    touch->start = start;
    touch->bytes = bytes;
    touch->running = pthread_create(&touch->thread, nullptr, page_touch_main, touch) == 0;
}
