// Fixed-width integer names and the few helpers every file of the viewer uses.
// Pure declarations: no OS headers, no state.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef double f64;
typedef float f32;

#define ARRAY_COUNT(a) ((s64)(sizeof(a) / sizeof((a)[0])))

// Raises x to a multiple of the power of two a.
constexpr u64 align_up_pow2(u64 x, u64 a) { return (x + a - 1) & ~(a - 1); }
