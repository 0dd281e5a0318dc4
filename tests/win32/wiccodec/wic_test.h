// What the WIC plug-in's tests share: the built plug-in loaded once from dist/plugins/ and driven
// through the codec tests' host harness, the fixtures make_fixtures.sh wrote at build time with
// their reference decodes, a picture comparison that names the first pixel off, and what the
// plug-in printed during a call.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec_host.h"

const CodecEntry* wic_plugin();  // null when the library cannot be loaded
PluginLoadReducedFunction* wic_reduced_entry();
// host_decode through the plug-in, with the counters reset first.
DecodeResult wic_decode(const char* ext, const Bytes& file);

// What load_image_reduced gave, checked as the host checks load_image's result.
struct ReducedResult {
    int32_t code = -2;
    int64_t full_width = 0, full_height = 0;
    DecodeResult picture;
};
ReducedResult wic_decode_reduced(const char* ext, const Bytes& file, int64_t box_width, int64_t box_height);

std::string fixture_path(const std::string& name);
Bytes fixture(const std::string& name);  // empty (with a failure recorded) when it is missing
// A reference decode (binary PPM or PAM, 8 bits) as R, G, B, A.
Image reference(const std::string& name);

// got (width x height R, G, B, A) is want, each channel within tolerance; pixels that are fully
// transparent in want are compared by their alpha alone.
testing::AssertionResult picture_near(const Bytes& got, int64_t width, int64_t height, const Image& want,
                                      int tolerance);

// What the plug-in printed on standard output while call ran.
std::string printed_by(const std::function<void()>& call);

// Whether the plug-in registered this extension.
bool wic_registers(const std::string& ext);
