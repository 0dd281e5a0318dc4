// The malformed files of the lane: valid files of every format the standard codec registers
// (and of those stb_image recognises by content under a registered extension), and the damaged
// files made from them: cuts at many lengths, seeded bit flips, and header fields set to
// extremes. Plain data; no test framework and no host in here.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "image_writer.h"

struct MalformedFile {
    std::string label;  // what was done, for the failure message
    Bytes bytes;
};

// One valid file and the extension it is stored under; format groups the counts of the report.
struct BaseFile {
    std::string format;  // registered extension, or "gif", "hdr", "pic" for content-recognised ones
    std::string ext;     // the extension the file is stored under
    std::string name;    // which valid file it is
    Bytes bytes;
};
std::vector<BaseFile> malformed_base_files();

// Cut to every length up to 64 bytes and to about 48 lengths spread over the rest.
std::vector<MalformedFile> truncations(const Bytes& file);
// count files, each with 1 to 8 bits flipped, from a generator seeded with seed.
std::vector<MalformedFile> bit_flips(const Bytes& file, uint32_t seed, int count);
// The file's header fields (sizes, counts, chunk and segment lengths, palette and run data) set
// to extremes, for the format and kind of the base file; plus files built whole around one
// extreme (huge sizes in tiny files, frames outside the canvas, run-length overruns).
std::vector<MalformedFile> header_extremes(const BaseFile& base);

// The files of the formats only the system codec reads, made by the libraries' tools at run
// time (system_files.cpp); a file whose tool is missing is empty.
std::vector<BaseFile> system_codec_base_files();
// Header extremes of those formats, added to out.
void system_codec_extremes(const BaseFile& base, std::vector<MalformedFile>* out);
