// The binary PNM header (P5, P6) read with stb_image's own steps, so that the checks and the
// 16-bit path see exactly the numbers and the data position the library will use. Reads only
// within [data, data + size); a byte past the end reads as 0 and ends every number.
#include "codec.h"

namespace {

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

// The library reads decimal digits into an int with no bound; a digit is taken only while the
// byte after it exists. -1 when the value would not fit in an int (the library's would overflow).
int64_t pnm_integer(PnmReader* r, char* c) {
    int64_t value = 0;
    while (!r->at_eof() && *c >= '0' && *c <= '9') {
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX) return -1;
        *c = r->get8();
    }
    return value;
}

}  // namespace

bool pnm_read_header(const uint8_t* data, uint64_t size, PnmHeader* header) {
    PnmReader r = {data, data + size};
    char p = r.get8(), t = r.get8();
    if (p != 'P' || (t != '5' && t != '6')) return false;
    *header = PnmHeader{true, t == '6' ? 3 : 1, 0, 0, 0, 0};
    char c = r.get8();
    int64_t* numbers[3] = {&header->width, &header->height, &header->max_value};
    for (int64_t* number : numbers) {
        pnm_skip_whitespace(&r, &c);
        *number = pnm_integer(&r, &c);
        if (*number < 0) {
            header->numbers_fit = false;
            return true;
        }
    }
    // The byte after the maximum value has been read into c: the samples follow it.
    header->data_offset = (uint64_t)(r.at - data);
    return true;
}
