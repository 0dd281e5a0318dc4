// Plug-ins called as the host calls them, for the kernels that time decodes: a plug-in loaded
// and set up, one decode of a file followed by the host's 32 zero bytes, the peak memory a
// decode adds, and test files made once in the temporary folder. Benchmark programs only.
#pragma once
#include <string>
#include <vector>

#include "catalogue/plugin_discovery.h"

// The plug-in at path, its init_1 called with the host's table; null when it cannot be loaded.
PluginLoadImageFunction* bench_plugin(const std::string& path);
// A plug-in of dist/plugins by its name without the suffix ("commoncodec").
PluginLoadImageFunction* bench_dist_plugin(const char* name);
// The scratch arena the plug-ins allocate from, set up on first use; false when it cannot be.
bool bench_scratch_ready();

// A path in the temporary folder ($TMPDIR, else /tmp) for a benchmark's file.
std::string bench_temp_path(const std::string& name);
// The file at path, made first by the shell command when it is missing or empty (so that it is
// made once and kept), followed by the 32 zero bytes the host puts after every file; only the
// zero bytes when it cannot be made.
std::vector<u8> bench_file_made_by(const std::string& command, const std::string& path);

// One decode as the host makes it: the pixels released and the scratch arena emptied afterwards.
// file ends with the host's 32 zero bytes. False when the plug-in failed.
bool bench_decode(PluginLoadImageFunction* load_image, const char* ext, const std::vector<u8>& file,
                  double scale = 1.0);
// The peak resident memory one decode adds to the process, in MiB (the peak is reset first).
double bench_decode_peak_mib(PluginLoadImageFunction* load_image, const char* ext, const std::vector<u8>& file);
