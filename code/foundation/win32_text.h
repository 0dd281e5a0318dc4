// UTF-8 <-> UTF-16 at the edge of a Windows call. UTF-16 lives only in caller buffers of
// WIDE_PATH_UNITS units or in the never-freed blocks wide_to_utf8 returns; no other allocation.
#pragma once
#include "foundation/str_record.h"

constexpr int WIDE_PATH_UNITS = 1024;

// Writes the NUL-terminated UTF-16 form of text into buffer and returns its length in units.
// A text that needs more than WIDE_PATH_UNITS - 1 units, or fails to convert, gives 0 and an
// empty string, so the call that follows fails the ordinary way. Invalid UTF-8 bytes become
// U+FFFD, as the system's converter does with no flags.
int utf8_to_wide(Str text, wchar_t buffer[WIDE_PATH_UNITS]);

// The UTF-8 form of units UTF-16 units in a new process-heap block with spare_bytes of room
// after the NUL for the caller to append. The empty Str when there is nothing to convert or the
// conversion or allocation fails.
Str wide_to_utf8(const wchar_t* text, int units, int spare_bytes);
