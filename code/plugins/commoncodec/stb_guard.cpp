// Checks made before stb_image sees a file, for inputs that drive the library version in use
// (2.27) into undefined behaviour or a hang. Each one reads only within [data, data + size),
// treats bytes past the end as the library does (as zeros), and looks only at the format the
// library will pick for the bytes.
#include "codec.h"

bool codec_stb_input_is_safe(const uint8_t* data, uint64_t size) {
    switch (codec_source_of(data, size)) {
    case SOURCE_JPEG:
        return codec_jpeg_is_safe(data, size);
    case SOURCE_PNM: {
        // A number with more digits than an int holds overflows the library's header reader.
        PnmHeader header;
        return !pnm_read_header(data, size, &header) || header.numbers_fit;
    }
    case SOURCE_HDR:
        return codec_hdr_is_safe(data, size);
    case SOURCE_PIC:
        return codec_pic_is_safe(data, size);
    default:
        return true;
    }
}
