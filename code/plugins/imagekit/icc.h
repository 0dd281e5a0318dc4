// Finding a file's embedded ICC profile: JPEG's APP2 "ICC_PROFILE" segments joined in their
// sequence order, and the compressed profile of a PNG's iCCP chunk. Pure parsing bounded by
// the size given; the only memory taken is the joined JPEG profile, from the scratch arena.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "plugin_api.h"

struct IccBytes {
    const uint8_t* data;  // null when there is none (or it cannot be had)
    size_t size;
};

// The profile of a JPEG file from its APP2 segments before the image data, joined into a
// scratch block; none when there are no such segments, when their numbering is not 1 to n
// without gaps, or when the scratch block cannot be had.
IccBytes icc_profile_of_jpeg(const PluginApi* api, const uint8_t* data, size_t size);

// The zlib stream of a PNG file's iCCP chunk (it precedes the image data), inside the file;
// none when there is none or it is malformed.
IccBytes icc_compressed_profile_of_png(const uint8_t* data, size_t size);
