// PNG files of pictures, for the clipboard. The encoder's memory is the thread allocator's.
// Pure: no window, no files.
#pragma once
#include "foundation/base.h"
#include "foundation/str_record.h"

// The PNG file of width x height pixels given as 0xAARRGGBB words (straight alpha, top row
// first), with its alpha channel: a new block of the thread allocator (mem_free), the empty
// Str when memory runs out or the size is not a picture's.
Str png_encode_pixels(const u32* pixels, s64 width, s64 height);
