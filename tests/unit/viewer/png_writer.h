// Writes a drawing target to a PNG file for a person to look at (tests only).
#pragma once
#include "viewer/primitives.h"

// Pixels go out as R, G, B, A; false when the file cannot be written.
bool write_test_png(const char* path, const DrawTarget& image);
