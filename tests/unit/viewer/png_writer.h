// Writes a drawing target to a PNG file for a person to look at (tests only).
// Output only: no test passes or fails on what a person sees in the file.
#pragma once
#include "viewer/primitives.h"

// Pixels go out as R, G, B, A; false when the file cannot be written.
bool write_test_png(const char* path, const DrawTarget& image);
