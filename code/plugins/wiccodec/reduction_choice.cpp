// Which of the scaled sizes a decoder offers the reduced decode takes. Pure arithmetic over the
// sizes given; knows nothing of WIC, so it is the one part of the reduced decode that runs
// wherever the decoder lacks the scaled decode.
#include "wiccodec.h"

WicSize wic_choose_reduction(WicSize full, int64_t box_width, int64_t box_height, const WicSize* offered, int count) {
    WicSize chosen = full;
    for (int i = 0; i < count; i++) {
        WicSize s = offered[i];
        bool smaller = s.width <= full.width && s.height <= full.height && (s.width < full.width || s.height < full.height);
        // Reaching the box in one direction, it is at least as large as the picture fitted into it.
        bool reaches = (int64_t)s.width >= box_width || (int64_t)s.height >= box_height;
        if (!smaller || s.width == 0 || s.height == 0 || !reaches) continue;
        if ((uint64_t)s.width * s.height < (uint64_t)chosen.width * chosen.height) chosen = s;
    }
    return chosen;
}
