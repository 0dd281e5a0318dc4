// Turning decoded R, G, B, A pixels upright by an EXIF orientation (exif.h). The result is a
// pixel block from the host table, as every picture a plug-in hands over must be. Never runs
// a decoder, never keeps memory.
#pragma once
#include "plugin_api.h"

// Applies orientation (1 to 8; anything else is 1) to the width x height picture in *pixels,
// a block from api->mem_realloc: the mirrors and the half turn in place, the quarter turns and
// diagonal mirrors into a new block (the old one is freed, width and height swap). False, with
// the picture left as it was, when the new block cannot be had.
bool orient_pixels(const PluginApi* api, uint8_t** pixels, int64_t* width, int64_t* height, int orientation);
// Whether orient_pixels takes a second block of the picture's size for orientation (the quarter
// turns and diagonal mirrors, 5 to 8), which a decode holds beside the first for a moment.
constexpr bool orient_takes_block(int orientation) { return orientation >= 5 && orientation <= 8; }

// The same mapping as a coordinate rule: the stored pixel that upright pixel (x, y) shows, for
// a stored picture of width x height.
void orient_source_of(int orientation, int64_t width, int64_t height, int64_t x, int64_t y, int64_t* sx, int64_t* sy);
