// The one implementation of stb_sprintf in the program. Nothing else here.
#define STB_SPRINTF_IMPLEMENTATION
// Byte stores only: the library's word stores to unaligned addresses are undefined behaviour.
#define STB_SPRINTF_NOUNALIGNED
#include "stb_sprintf.h"
