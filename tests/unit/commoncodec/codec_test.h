// What every codec test file shares: the built plug-in, loaded once from dist/plugins/ and
// registered with the counting host table, one decode through it, and a pixel comparison that
// names the first pixel that differs.
#pragma once
#include <gtest/gtest.h>

#include "codec_host.h"
#include "image_writer.h"

const CodecEntry* codec_plugin();  // null when the library cannot be loaded
// host_decode through the plug-in, with the counters reset first.
DecodeResult decode(const char* ext, const Bytes& file);

// Every channel of got within tolerance of want (both R, G, B, A, same size).
testing::AssertionResult pixels_near(const Bytes& got, const Image& want, int tolerance = 0);
// The pixel at (x, y) of a width-wide picture equals {r, g, b, a}.
testing::AssertionResult pixel_is(const Bytes& picture, uint32_t width, uint32_t x, uint32_t y,
                                  std::vector<int> rgba, int tolerance = 0);
