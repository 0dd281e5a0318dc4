// Checks made before stb_image sees a file, for inputs that drive the library version in use
// (2.27) into undefined behaviour. Each check rejects only what the library could not decode
// correctly anyway; it reads within [data, data + size) and treats bytes past the end as the
// library does, as zeros.
#include "codec.h"

namespace {

uint8_t byte_at(const uint8_t* data, uint64_t size, uint64_t at) { return at < size ? data[at] : 0; }

// JPEG: a Huffman table whose 16 code counts add up to more than 256 makes the library write
// past its 257 code sizes and 256 values. Every table it reads sits in a segment that starts
// with the bytes FF C4 (fill bytes before C4 are more FFs), so every such place is checked,
// reading the segment exactly as the library does.
bool jpeg_huffman_tables_fit(const uint8_t* data, uint64_t size) {
    for (uint64_t at = 0; at + 1 < size; at++) {
        if (data[at] != 0xFF || data[at + 1] != 0xC4) continue;
        uint64_t p = at + 2;
        int64_t left = ((int64_t)byte_at(data, size, p) << 8 | byte_at(data, size, p + 1)) - 2;
        p += 2;
        while (left > 0 && p < size) {
            uint8_t q = byte_at(data, size, p++);
            if ((q >> 4) > 1 || (q & 15) > 3) break;  // the library stops with an error here
            int64_t n = 0;
            for (int i = 0; i < 16; i++) n += byte_at(data, size, p++);
            if (n > 256) return false;
            p += (uint64_t)n;
            left -= 17 + n;
        }
    }
    return true;
}

// PNM: the width, height and maximum value are read as decimal digits into an int with no
// bound, so a long run of digits overflows it. And a maximum value above 255 (16-bit samples)
// with 4 channels requested makes the library expand the samples as if they were 8-bit and
// then read twice the block's size. The header is read here with the library's own steps: two
// letters, whitespace and '#' comments, three numbers, each digit taken only while the byte
// after it exists.
struct PnmReader {
    const uint8_t* at;
    const uint8_t* end;
    bool at_eof() const { return at >= end; }
    char get8() { return at < end ? (char)*at++ : 0; }
};

bool pnm_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void pnm_skip_whitespace(PnmReader* r, char* c) {
    for (;;) {
        while (!r->at_eof() && pnm_is_space(*c)) *c = r->get8();
        if (r->at_eof() || *c != '#') break;
        while (!r->at_eof() && *c != '\n' && *c != '\r') *c = r->get8();
    }
}

// The number as the library reads it, or -1 when it would not fit in an int.
int64_t pnm_integer(PnmReader* r, char* c) {
    int64_t value = 0;
    while (!r->at_eof() && *c >= '0' && *c <= '9') {
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX) return -1;
        *c = r->get8();
    }
    return value;
}

bool pnm_header_is_safe(const uint8_t* data, uint64_t size) {
    PnmReader r = {data, data + size};
    char p = r.get8(), t = r.get8();
    if (p != 'P' || (t != '5' && t != '6')) return true;  // not read as PNM
    char c = r.get8();
    int64_t number = 0;
    for (int i = 0; i < 3; i++) {  // width, height, maximum value
        pnm_skip_whitespace(&r, &c);
        number = pnm_integer(&r, &c);
        if (number < 0) return false;
    }
    return number <= 255;
}

}  // namespace

bool codec_stb_input_is_safe(const uint8_t* data, uint64_t size) {
    // Only a file that starts with FF reaches the JPEG reader, only one with "P5" or "P6" the
    // PNM reader.
    if (size > 0 && data[0] == 0xFF && !jpeg_huffman_tables_fit(data, size)) return false;
    if (size > 1 && data[0] == 'P' && !pnm_header_is_safe(data, size)) return false;
    return true;
}
