// The string record: UTF-8 bytes as a signed 64-bit length and a pointer. The same
// 16-byte layout is declared for plug-ins in code/catalogue/plugin_api.h under the same guard.
#pragma once
#include <stdint.h>

#ifndef BRISALUX_STR_DEFINED
#define BRISALUX_STR_DEFINED
struct Str {
    int64_t len;
    char* data;  // null only for the empty Str that reports failure
};
#endif
