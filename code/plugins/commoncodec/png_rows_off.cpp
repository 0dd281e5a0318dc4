// Stands in for png_rows.cpp in the plug-in's reference builds, never in dist/: every PNG takes
// the library's own decode, as it did before the one-inflate path, for the tests and the
// benchmarks to compare with.
#include "codec.h"

int32_t codec_png_rows_decode(const uint8_t*, int32_t, CodecPicture* out) {
    *out = CodecPicture{};
    return PNG_ROWS_NOT_TAKEN;
}
