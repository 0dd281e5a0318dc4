// What the system-codec tests share: the built plug-in loaded from dist/plugins/ and driven as
// the host drives it, a scratch folder per program, the command-line tools run on fixtures made
// there, and their output read back as R, G, B, A pixels for comparison.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_host.h"
#include "codec_test.h"
#include "image_writer.h"

const CodecEntry* sys_plugin();  // null when the library cannot be loaded
PluginLoadReducedFunction* sys_reduced_entry();
// host_decode through the plug-in with the counters reset first; scale as a vector re-render.
DecodeResult sys_decode(const char* ext, const Bytes& file, double scale = 1.0);

// A folder of this test program's own, emptied at start; path of a file in it.
std::string work_path(const std::string& name);
// Runs a shell command (its output to a log beside the files); true when it exits with 0.
bool run(const std::string& command);
// Whether a program is on the PATH.
bool have_tool(const std::string& program);
Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

// Any picture file the installed ImageMagick reads losslessly (PNG, PNM, PAM, TIFF), as 8-bit
// R, G, B, A. An empty Image when it cannot be read.
Image read_picture(const std::string& path);
// An R, G, B, A picture written as a PNG file, for the tools to encode from.
void write_png(const std::string& path, const Image& image);

// Every channel within tolerance, or the first pixel that differs and by how much.
testing::AssertionResult pictures_near(const Bytes& got, int64_t got_width, int64_t got_height, const Image& want,
                                       int tolerance);
// The mean absolute difference over the colour channels, for lossy pictures compared as a whole.
double mean_difference(const Bytes& got, const Image& want);
