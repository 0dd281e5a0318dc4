// The rectangle record of the viewer's layout and drawing, in backbuffer pixels.
// Plain data: clipping and placement rules belong to the code that uses it.
#pragma once
#include "foundation/base.h"

// A rectangle with w or h at or below 0 is empty.
struct Rect {
    s64 x, y, w, h;
};
