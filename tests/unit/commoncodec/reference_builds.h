// The reference builds of the plug-in that the codec tests compare it with, from bin/reference/
// (commoncodec_library_png: every PNG through the library's own decode; on Linux also
// commoncodec_one_inflate: the one-inflate path the Windows build takes), loaded beside it.
#pragma once
#include <string>
#include <vector>

#include "codec_test.h"

// The build of that name, loaded once and registered with the counting host table; null when
// it cannot be loaded.
const CodecEntry* reference_build(const std::string& name);
// The reference builds this build of the tests has, by name.
std::vector<std::string> reference_build_names();
// host_decode through a reference build, with the counters reset first.
DecodeResult decode_by(const std::string& build, const char* ext, const Bytes& file);
