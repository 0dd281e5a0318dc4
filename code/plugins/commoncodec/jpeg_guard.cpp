// The JPEG checks made before stb_image sees a file: Huffman tables the library would store past
// its arrays, and DC values of progressive first scans that run over its int predictor or its
// 16-bit coefficients. Reads only within [data, data + size); bytes past the end count as zeros,
// as the library reads them. Where it cannot follow the library it stops and lets it decide.
#include <string.h>

#include "codec.h"

namespace {

uint8_t byte_at(const uint8_t* data, uint64_t size, uint64_t at) { return at < size ? data[at] : 0; }

// A Huffman table whose 16 code counts add up to more than 256 makes the library write past its
// 257 code sizes and 256 values, onto the tables that follow. Every table it reads sits in a
// segment that starts with the bytes FF C4 (fill bytes before C4 are more FFs), and those bytes
// cannot occur inside entropy-coded data, so every such place is checked, reading the segment
// exactly as the library does.
bool huffman_counts_fit(const uint8_t* data, uint64_t size) {
    for (uint64_t at = 0; at + 1 < size; at++) {
        const void* ff = memchr(data + at, 0xFF, (size_t)(size - 1 - at));  // an FF with a byte after it
        if (!ff) break;
        at = (uint64_t)((const uint8_t*)ff - data);
        if (data[at + 1] != 0xC4) continue;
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

// ---------------------------------------------------------------------------------------------
// The DC check. stb_image 2.27 adds each decoded DC difference to a per-component int predictor
// and stores predictor x 2^Al in a 16-bit coefficient, unchecked (CVE-2022-28041); built with
// wrapping arithmetic, a sum past the int range or a product past the short range decodes into
// a wrong picture instead of failing. Later versions refuse both. The walk below goes through
// the file as the library's decode does: the same segments in the same order, and in every
// progressive first DC scan the same bits, blocks and restarts, with the library's bit reader
// reproduced step by step (including what it does when a marker or the end of the data stops
// it), so the values it sees are the library's own. Every place where the library gives up, or
// where the walk cannot tell what it does, ends the walk with "safe": the library decides.
//
// Baseline frames are not walked: their DC values can run over just the same, but reaching them
// means decoding every AC code of the picture (close to half of the library's decode time on a
// large photo), and the wrapped result is defined and touches no memory. Later progressive scans (AC bands, DC
// refinements) are not decoded either; they end, in every file the library decodes, at the first
// marker that is not a restart, which is where the walk goes on.

constexpr int FAST_BITS = 9;
constexpr uint8_t MARKER_NONE = 0xFF;
constexpr uint32_t BIT_MASK[17] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

// A DC table as the library builds it. Its record of the tables comes from a zero-filled host
// block, so a table that no segment defined reads as all zeros: every code is category 0 and
// takes no bit; the zero-initialised record here behaves the same.
struct DcTable {
    uint8_t fast[1 << FAST_BITS];  // symbol index of each 9-bit prefix, 255 for longer codes
    uint8_t size[257];             // code length of each symbol, 0 after the last
    uint8_t values[256];
    uint32_t maxcode[18];  // largest code + 1 of each length, shifted to 16 bits
    int32_t delta[17];     // symbol index minus code, per length
};

struct WalkComponent {
    int id, h, v;
    int hd;       // DC table of the current scan
    int dc_pred;
    int x, y;     // pixels of the component
};

enum class Step { GO_ON, STOP, REFUSE };

struct JpegWalk {
    const uint8_t* data;
    uint64_t size;
    uint64_t at;  // may pass size: the library skips segments by their length without a check
    // The library's entropy reader.
    uint32_t code_buffer;
    int code_bits;  // below 0 once zero bits past a marker have been taken
    uint8_t marker;
    bool nomore;
    int restart_interval, todo;
    // The frame and the current scan.
    int img_x, img_y, comp_count;
    WalkComponent comp[4];
    int mcu_x, mcu_y;
    int scan_n, order[4];
    int ss, se, ah, al;
    DcTable dc[4];
    DcTable scratch;  // where AC tables are built, only to see whether the library accepts them
};

bool at_eof(const JpegWalk* w) { return w->at >= w->size; }
uint8_t get8(JpegWalk* w) { return w->at < w->size ? w->data[w->at++] : 0; }
int get16(JpegWalk* w) {
    int high = get8(w);
    return high << 8 | get8(w);
}

// A pending marker of the entropy reader, else the next marker in the data; MARKER_NONE when the
// next byte is not FF (that byte is consumed).
uint8_t get_marker(JpegWalk* w) {
    if (w->marker != MARKER_NONE) {
        uint8_t m = w->marker;
        w->marker = MARKER_NONE;
        return m;
    }
    uint8_t x = get8(w);
    if (x != 0xFF) return MARKER_NONE;
    while (x == 0xFF) x = get8(w);
    return x;
}

bool is_restart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// False where the library rejects the code lengths.
bool table_build(DcTable* h, const int count[16]) {
    uint16_t code_of[256];
    int k = 0;
    for (int i = 0; i < 16; i++)
        for (int j = 0; j < count[i]; j++) h->size[k++] = (uint8_t)(i + 1);
    h->size[k] = 0;
    uint32_t code = 0;
    k = 0;
    for (int j = 1; j <= 16; j++) {
        h->delta[j] = (int32_t)((uint32_t)k - code);
        if (h->size[k] == j) {
            while (h->size[k] == j) code_of[k++] = (uint16_t)code++;
            if (code - 1 >= (1u << j)) return false;
        }
        h->maxcode[j] = code << (16 - j);
        code <<= 1;
    }
    h->maxcode[17] = 0xFFFFFFFF;
    memset(h->fast, 255, sizeof h->fast);
    for (int i = 0; i < k; i++) {
        int s = h->size[i];
        if (s > FAST_BITS) continue;
        int c = code_of[i] << (FAST_BITS - s);
        for (int j = 0; j < 1 << (FAST_BITS - s); j++) h->fast[c + j] = (uint8_t)i;
    }
    return true;
}

// A marker segment other than a frame or scan header. False where the library fails.
bool process_marker(JpegWalk* w, uint8_t m) {
    if (m == 0xDD) {  // restart interval
        if (get16(w) != 4) return false;
        w->restart_interval = get16(w);
        return true;
    }
    if (m == 0xDB) {  // quantisation tables: nothing in them matters here
        int left = get16(w) - 2;
        while (left > 0) {
            int q = get8(w);
            if (q >> 4 > 1 || (q & 15) > 3) return false;
            bool sixteen = q >> 4;
            for (int i = 0; i < 64; i++) sixteen ? (void)get16(w) : (void)get8(w);
            left -= sixteen ? 129 : 65;
        }
        return left == 0;
    }
    if (m == 0xC4) {  // Huffman tables
        int left = get16(w) - 2;
        while (left > 0) {
            int q = get8(w), tc = q >> 4, th = q & 15;
            if (tc > 1 || th > 3) return false;
            int count[16], n = 0;
            for (int i = 0; i < 16; i++) n += count[i] = get8(w);
            if (n > 256) return false;  // refused before the walk
            left -= 17;
            DcTable* h = tc == 0 ? &w->dc[th] : &w->scratch;
            if (!table_build(h, count)) return false;
            for (int i = 0; i < n; i++) h->values[i] = get8(w);
            left -= n;
        }
        return left == 0;
    }
    if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {  // application data, comment
        int length = get16(w);
        if (length < 2) return false;
        w->at += (uint64_t)(length - 2);
        return true;
    }
    return false;  // no marker, or one the library does not know
}

// The frame header after SOF2, with the library's checks; the component sizes it derives.
bool frame_header(JpegWalk* w) {
    int length = get16(w);
    if (length < 11 || get8(w) != 8) return false;
    w->img_y = get16(w);
    w->img_x = get16(w);
    w->comp_count = get8(w);
    if (w->img_y == 0 || w->img_x == 0) return false;
    if (w->comp_count != 1 && w->comp_count != 3 && w->comp_count != 4) return false;
    if (length != 8 + 3 * w->comp_count) return false;
    int h_max = 1, v_max = 1;
    for (int i = 0; i < w->comp_count; i++) {
        WalkComponent* c = &w->comp[i];
        c->id = get8(w);
        int q = get8(w);
        c->h = q >> 4;
        c->v = q & 15;
        if (c->h == 0 || c->h > 4 || c->v == 0 || c->v > 4 || get8(w) > 3) return false;
        h_max = c->h > h_max ? c->h : h_max;
        v_max = c->v > v_max ? c->v : v_max;
    }
    if ((int64_t)w->img_x * w->img_y * w->comp_count > INT32_MAX) return false;
    for (int i = 0; i < w->comp_count; i++)
        if (h_max % w->comp[i].h != 0 || v_max % w->comp[i].v != 0) return false;
    w->mcu_x = (w->img_x + h_max * 8 - 1) / (h_max * 8);
    w->mcu_y = (w->img_y + v_max * 8 - 1) / (v_max * 8);
    for (int i = 0; i < w->comp_count; i++) {
        w->comp[i].x = (w->img_x * w->comp[i].h + h_max - 1) / h_max;
        w->comp[i].y = (w->img_y * w->comp[i].v + v_max - 1) / v_max;
    }
    return true;
}

// A scan header of a progressive frame, with the library's checks.
bool scan_header(JpegWalk* w) {
    int length = get16(w);
    w->scan_n = get8(w);
    if (w->scan_n < 1 || w->scan_n > 4 || w->scan_n > w->comp_count) return false;
    if (length != 6 + 2 * w->scan_n) return false;
    for (int i = 0; i < w->scan_n; i++) {
        int id = get8(w), q = get8(w), which = 0;
        while (which < w->comp_count && w->comp[which].id != id) which++;
        if (which == w->comp_count || q >> 4 > 3 || (q & 15) > 3) return false;
        w->comp[which].hd = q >> 4;
        w->order[i] = which;
    }
    w->ss = get8(w);
    w->se = get8(w);
    int a = get8(w);
    w->ah = a >> 4;
    w->al = a & 15;
    return w->ss <= 63 && w->se <= 63 && w->ss <= w->se && w->ah <= 13 && w->al <= 13;
}

// The library's reader: whole bytes while it holds at most 24 bits, FF 00 read as FF, and at
// a marker it stops for good, after which every byte it takes is 0.
void grow_buffer(JpegWalk* w) {
    do {
        uint32_t b = w->nomore ? 0 : get8(w);
        if (b == 0xFF) {
            uint8_t c = get8(w);
            while (c == 0xFF) c = get8(w);
            if (c != 0) {
                w->marker = c;
                w->nomore = true;
                return;
            }
        }
        // A byte other than 0 is only read while code_bits lies in 0 ... 24.
        if (b) w->code_buffer |= b << (24 - w->code_bits);
        w->code_bits += 8;
    } while (w->code_bits <= 24);
}

// One DC category, or -1 where the library fails (a code it cannot find, or one that needs
// more bits than a marker left it).
int huffman_decode(JpegWalk* w, const DcTable* h) {
    if (w->code_bits < 16) grow_buffer(w);
    int k = h->fast[(w->code_buffer >> (32 - FAST_BITS)) & ((1 << FAST_BITS) - 1)];
    if (k < 255) {
        int s = h->size[k];
        if (s > w->code_bits) return -1;
        w->code_buffer <<= s;
        w->code_bits -= s;
        return h->values[k];
    }
    uint32_t top = w->code_buffer >> 16;
    for (k = FAST_BITS + 1; top >= h->maxcode[k]; k++) {
    }
    if (k == 17 || k > w->code_bits) return -1;
    uint32_t symbol = ((w->code_buffer >> (32 - k)) & BIT_MASK[k]) + (uint32_t)h->delta[k];
    if (symbol > 255) return -1;  // not for a table the library built
    w->code_bits -= k;
    w->code_buffer <<= k;
    return h->values[symbol];
}

// The n-bit signed value after a category (1 ... 15).
int extend_receive(JpegWalk* w, int n) {
    if (w->code_bits < n) grow_buffer(w);
    uint32_t negative = ~w->code_buffer >> 31;  // a leading 0 bit
    uint32_t k = w->code_buffer << n | w->code_buffer >> (32 - n);
    w->code_buffer = k & ~BIT_MASK[n];
    k &= BIT_MASK[n];
    w->code_bits -= n;
    return negative ? (int)k - (int)BIT_MASK[n] : (int)k;
}

void reset_reader(JpegWalk* w) {
    w->code_bits = 0;
    w->code_buffer = 0;
    w->nomore = false;
    for (WalkComponent& c : w->comp) c.dc_pred = 0;
    w->marker = MARKER_NONE;
    w->todo = w->restart_interval ? w->restart_interval : 0x7FFFFFFF;
}

// One block of a first DC scan: the library's steps, and the check it lacks. Later versions
// refuse both a predictor sum outside the int range and a product outside the short range; the
// second alone decides here, because it keeps the predictor within +-32768 after every block,
// so that predictor + difference (at most 32767 either way) never comes near the int limits.
Step dc_block(JpegWalk* w, int n) {
    if (w->code_bits < 16) grow_buffer(w);
    int t = huffman_decode(w, &w->dc[w->comp[n].hd]);
    if (t < 0 || t > 15) return Step::STOP;
    int diff = t ? extend_receive(w, t) : 0;
    int dc = w->comp[n].dc_pred + diff;
    w->comp[n].dc_pred = dc;
    int64_t coefficient = (int64_t)dc * ((int64_t)1 << w->al);
    return coefficient < INT16_MIN || coefficient > INT16_MAX ? Step::REFUSE : Step::GO_ON;
}

// After each unit of a scan (an MCU, or a block of a one-component scan): false where the
// library ends the scan because the restart marker is not there.
bool restart_countdown(JpegWalk* w) {
    if (--w->todo > 0) return true;
    if (w->code_bits < 24) grow_buffer(w);
    if (!is_restart(w->marker)) return false;
    reset_reader(w);
    return true;
}

// A first DC scan (Ss = Se = Ah = 0), block by block in the library's order.
Step dc_first_scan(JpegWalk* w) {
    reset_reader(w);
    if (w->scan_n == 1) {
        int n = w->order[0];
        int wide = (w->comp[n].x + 7) >> 3, high = (w->comp[n].y + 7) >> 3;
        for (int j = 0; j < high; j++) {
            for (int i = 0; i < wide; i++) {
                Step step = dc_block(w, n);
                if (step != Step::GO_ON) return step;
                if (!restart_countdown(w)) return Step::GO_ON;
            }
        }
        return Step::GO_ON;
    }
    for (int j = 0; j < w->mcu_y; j++) {
        for (int i = 0; i < w->mcu_x; i++) {
            for (int k = 0; k < w->scan_n; k++) {
                int n = w->order[k];
                for (int b = 0; b < w->comp[n].h * w->comp[n].v; b++) {
                    Step step = dc_block(w, n);
                    if (step != Step::GO_ON) return step;
                }
            }
            if (!restart_countdown(w)) return Step::GO_ON;
        }
    }
    return Step::GO_ON;
}

// Past the entropy-coded data of a scan that is not decoded here, to the first marker that is
// not a restart (FF 00 is a data byte; FF may repeat before a marker). False when the data runs
// out first: the library then finds no marker and fails.
bool skip_entropy_data(JpegWalk* w) {
    while (w->at < w->size) {
        const void* ff = memchr(w->data + w->at, 0xFF, (size_t)(w->size - w->at));
        if (!ff) return false;
        w->at = (uint64_t)((const uint8_t*)ff - w->data) + 1;
        while (w->at < w->size && w->data[w->at] == 0xFF) w->at++;
        if (w->at >= w->size) return false;
        uint8_t c = w->data[w->at++];
        if (c != 0 && !is_restart(c)) {
            w->marker = c;
            return true;
        }
    }
    return false;
}

// Whether every DC value of the progressive first scans fits, as the library's decode meets them.
bool dc_values_fit(const uint8_t* data, uint64_t size) {
    JpegWalk walk = {};
    JpegWalk* w = &walk;
    w->data = data;
    w->size = size;
    w->marker = MARKER_NONE;
    if (get_marker(w) != 0xD8) return true;
    uint8_t m = get_marker(w);
    while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
        if (!process_marker(w, m)) return true;
        m = get_marker(w);
        while (m == MARKER_NONE) {  // the library skips any bytes up to the next FF here
            if (at_eof(w)) return true;
            m = get_marker(w);
        }
    }
    if (m != 0xC2 || !frame_header(w)) return true;
    // A picture the size check after this one refuses is not walked (its blocks could be many).
    if (!codec_picture_fits(data, size, SOURCE_JPEG, w->img_x, w->img_y, false)) return true;

    for (m = get_marker(w); m != 0xD9; m = get_marker(w)) {
        if (m == 0xDA) {
            if (!scan_header(w)) return true;
            // A DC scan with AC bands, or several components with AC bands: the library fails.
            if (w->se != 0 && (w->ss == 0 || w->scan_n > 1)) return true;
            if (w->ss == 0 && w->ah == 0) {
                Step step = dc_first_scan(w);
                if (step != Step::GO_ON) return step == Step::STOP;
            } else if (!skip_entropy_data(w)) {
                return true;
            }
            // A scan that ended before its marker: the library takes the byte after the next FF.
            if (w->marker == MARKER_NONE) {
                while (!at_eof(w)) {
                    if (get8(w) == 0xFF) {
                        w->marker = get8(w);
                        break;
                    }
                }
            }
        } else if (m == 0xDC) {  // number of lines
            int length = get16(w), lines = get16(w);
            if (length != 4 || lines != w->img_y) return true;
        } else if (!process_marker(w, m)) {
            return true;
        }
    }
    return true;
}

}  // namespace

bool codec_jpeg_is_safe(const uint8_t* data, uint64_t size) {
    return huffman_counts_fit(data, size) && dc_values_fit(data, size);
}
