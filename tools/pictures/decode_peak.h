// The peak resident memory of one decode through the viewer's own path: load_file of a file in
// a child process of its own, under a decoded budget given, the peak set back to the resident
// size just before (Linux's /proc/self/clear_refs). For the tests and the benchmarks of
// decompression bombs (hostile_pictures.h); Linux only.
#pragma once
#include <string>

#include "catalogue/file_entry.h"

struct DecodePeak {
    bool measured;         // the child ran and could set its peak back
    u64 before_kib;        // resident before the decode
    u64 peak_kib;          // the peak during it
    FileState state;       // what load_file left
    FileFailure failure;
    s64 frame_count;
};

// Decodes the file at path, named name, by load_file with decoded_bytes_limit = budget, in a
// forked child; the plug-ins are those registered before the call.
DecodePeak decode_peak_in_child(const std::string& name, const std::string& path, u64 budget);
