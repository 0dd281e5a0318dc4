// The Radiance (HDR) check made before stb_image sees a file: its header and pixel data are
// walked with the library's own steps, without decoding, to find the inputs it mishandles. Reads
// only within [data, data + size); a byte past the end reads as 0, as the library reads it.
#include <stdlib.h>
#include <string.h>

#include "codec.h"

namespace {

constexpr int HDR_TOKEN_BYTES = 1024;  // the library's line buffer
constexpr int64_t HDR_MAX_SIDE = 1 << 24;

struct HdrReader {
    const uint8_t* at;
    const uint8_t* end;
    bool at_eof() const { return at >= end; }
    uint8_t get8() { return at < end ? *at++ : 0; }
    uint64_t left() const { return (uint64_t)(end - at); }
};

// One header line as the library reads it: up to 1023 bytes, the rest of a longer line skipped.
void hdr_token(HdrReader* r, char* buffer) {
    int len = 0;
    char c = (char)r->get8();
    while (!r->at_eof() && c != '\n') {
        buffer[len++] = c;
        if (len == HDR_TOKEN_BYTES - 1) {
            while (!r->at_eof() && r->get8() != '\n') {
            }
            break;
        }
        c = (char)r->get8();
    }
    buffer[len] = 0;
}

// Flat pixels: four bytes each, read with a call that copies nothing when fewer are left.
bool flat_pixels_present(const HdrReader& r, uint64_t pixels) { return r.left() / 4 >= pixels; }

}  // namespace

// The library mishandles two kinds of pixel data:
// - a run-length coded scanline with a run of length 0, which does not advance; at the end of
//   the input every read gives 0, so a cut file loops for ever (CVE-2021-42715). No encoder
//   writes a run of 0, so any is refused, and so is a file that ends inside its scanlines: the
//   library would take the rest as zeros and either loop or, where the file ends in its last
//   run, give those samples as zeros with no word of it;
// - flat (uncoded) pixels past the end of the input, for which the library converts a
//   four-byte buffer it never filled. A file too short for its flat pixels is refused.
bool codec_hdr_is_safe(const uint8_t* data, uint64_t size) {
    HdrReader r = {data, data + size};
    char token[HDR_TOKEN_BYTES];
    hdr_token(&r, token);
    if (strcmp(token, "#?RADIANCE") != 0 && strcmp(token, "#?RGBE") != 0) return true;  // not read as HDR
    bool valid = false;
    for (;;) {
        hdr_token(&r, token);
        if (token[0] == 0) break;
        if (strcmp(token, "FORMAT=32-bit_rle_rgbe") == 0) valid = true;
    }
    if (!valid) return true;  // refused by the library
    hdr_token(&r, token);
    if (strncmp(token, "-Y ", 3) != 0) return true;
    char* text = token + 3;
    int64_t height = (int)strtol(text, &text, 10);
    while (*text == ' ') ++text;
    if (strncmp(text, "+X ", 3) != 0) return true;
    int64_t width = (int)strtol(text + 3, nullptr, 10);
    if (width <= 0 || height <= 0 || width > HDR_MAX_SIDE || height > HDR_MAX_SIDE) return true;  // refused

    if (width < 8 || width >= 32768) return flat_pixels_present(r, (uint64_t)(width * height));
    for (int64_t row = 0; row < height; row++) {
        uint8_t c1 = r.get8(), c2 = r.get8(), len = r.get8();
        if (c1 != 2 || c2 != 2 || (len & 0x80)) {
            // Not run-length coded: the library takes these bytes and one more as the first
            // pixel and reads every other pixel flat from here, starting again at row 0.
            r.get8();
            return flat_pixels_present(r, (uint64_t)(width * height) - 1);
        }
        if ((((int64_t)len << 8) | r.get8()) != width) return true;  // refused by the library
        for (int channel = 0; channel < 4; channel++) {
            for (int64_t x = 0; x < width;) {
                if (r.left() < 2) return false;  // a count and at least one value
                uint8_t count = r.get8();
                if (count > 128) {
                    count -= 128;
                    r.get8();  // the repeated value
                } else {
                    if (count == 0 || r.left() < count) return false;
                    r.at += count;
                }
                if (count > width - x) return true;  // refused by the library
                x += count;
            }
        }
    }
    return true;
}
