// What a file's first bytes say it is: the signatures of the formats the viewer knows, each
// with the extensions its plug-ins register it under. Pure: reads only the bytes given, keeps
// no state, takes no lock.
#pragma once
#include "foundation/str.h"

struct SniffedFormat {
    const char* name;          // for the log: "PNG", "JPEG", ...
    const char* const* exts;   // the extensions of the format, the usual one first
    s64 ext_count;
    // A container that other formats are built on (TIFF under camera raw files): the file's own
    // extension is believed when some plug-in registered it.
    bool container;
};

// The format whose signature the file starts with, or null when none is known (or the file is
// too short to tell).
const SniffedFormat* format_sniff(const u8* data, s64 size);
// Whether ext (lower case, no dot) is one of the format's extensions.
bool sniffed_format_has(const SniffedFormat* format, Str ext);
