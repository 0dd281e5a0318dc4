// Writer of hand-made progressive JPEGs that hold first DC scans only, for the checks
// of the DC values: frame layout, scans, shift, restart interval and every DC difference chosen
// by the caller. Shared by the unit tests, the malformed-input lane and the fuzz seed generator;
// no test framework here.
#pragma once
#include <stdint.h>

#include <vector>

#include "image_writer.h"

// One first DC scan: the frame components it codes (indexes), and one DC difference per block
// in the decoder's order: MCU by MCU with each component's H x V blocks when there are several,
// the component's own blocks row by row when there is one. Where the differences end before the
// scan's blocks do, the data stops and the decoder reads zero bits for the rest.
struct DcScan {
    std::vector<int> components;
    std::vector<int32_t> diffs;  // each within +-32767
};

struct DcJpeg {
    uint32_t width = 8, height = 8;
    std::vector<uint8_t> sampling = {0x11};  // H << 4 | V of each component: 1, 3 or 4 of them
    int al = 0;                              // the successive-approximation shift of every scan
    uint16_t restart_interval = 0;           // written as a DRI segment when not 0
    bool restart_markers = true;             // RSTn between the intervals (false: the DRI alone)
    uint32_t comment_bytes = 0;              // a COM segment of this many bytes (at most 65533)
    std::vector<DcScan> scans;
    // The DC table's all-zero code: category 15, so that each block read from zero bits adds
    // -32767; or (false) category 0, so that zero bits read as differences of 0.
    bool zero_code_is_15 = true;
};

// Quantiser all ones (a flat grey block of coefficient c decodes to 128 + c / 8); one DC table
// for every component. With zero_code_is_15, categories 0 ... 13 have the other 4-bit codes and
// 14 a 5-bit one; otherwise 0 ... 12 have 4-bit codes and 13 ... 15 5-bit ones.
Bytes dc_jpeg_file(const DcJpeg& picture);

// One grey component with one first DC scan of width x height flat blocks, their differences
// dc_diffs in raster order (a table in order: zero bits read as 0), at shift al (0 ... 13).
Bytes jpeg_progressive_dc(uint32_t width, uint32_t height, const std::vector<int32_t>& dc_diffs, int al);
