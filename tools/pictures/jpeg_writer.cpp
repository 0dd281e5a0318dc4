// The progressive DC-scan JPEG writer of jpeg_writer.h: segments, the DC table's canonical
// codes and the entropy-coded data with byte stuffing and restart markers.
#include "jpeg_writer.h"

namespace {

// Entropy-coded data, most significant bit first, with a zero byte stuffed after every FF;
// flush pads the last byte with 1 bits.
struct BitWriter {
    Bytes* out;
    uint32_t buffer = 0;
    int count = 0;
    void put(uint32_t bits, int n) {
        for (int i = n - 1; i >= 0; i--) {
            buffer = buffer << 1 | ((bits >> i) & 1);
            if (++count < 8) continue;
            out->push_back((uint8_t)buffer);
            if ((uint8_t)buffer == 0xFF) out->push_back(0);
            buffer = 0;
            count = 0;
        }
    }
    void flush() {
        while (count) put(1, 1);
    }
};

void put_segment(Bytes* out, uint8_t marker, const Bytes& body) {
    out->insert(out->end(), {0xFF, marker});
    put_be16(out, (uint16_t)(body.size() + 2));
    out->insert(out->end(), body.begin(), body.end());
}

// The two DC tables: code counts per length, then the categories in code order.
constexpr uint8_t ZERO_IS_15_COUNTS[16] = {0, 0, 0, 15, 1};
constexpr uint8_t ZERO_IS_15_VALUES[16] = {15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr uint8_t IN_ORDER_COUNTS[16] = {0, 0, 0, 13, 3};
constexpr uint8_t IN_ORDER_VALUES[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

Bytes dc_jpeg_file(const DcJpeg& picture) {
    Bytes out = {0xFF, 0xD8};
    Bytes dqt = {0x00};
    dqt.insert(dqt.end(), 64, 1);
    put_segment(&out, 0xDB, dqt);
    Bytes sof = {8};
    put_be16(&sof, (uint16_t)picture.height);
    put_be16(&sof, (uint16_t)picture.width);
    sof.push_back((uint8_t)picture.sampling.size());
    for (size_t i = 0; i < picture.sampling.size(); i++) sof.insert(sof.end(), {(uint8_t)(i + 1), picture.sampling[i], 0});
    put_segment(&out, 0xC2, sof);
    const uint8_t* counts = picture.zero_code_is_15 ? ZERO_IS_15_COUNTS : IN_ORDER_COUNTS;
    const uint8_t* values = picture.zero_code_is_15 ? ZERO_IS_15_VALUES : IN_ORDER_VALUES;
    Bytes dht = {0x00};
    dht.insert(dht.end(), counts, counts + 16);
    dht.insert(dht.end(), values, values + 16);
    put_segment(&out, 0xC4, dht);
    if (picture.restart_interval) {
        Bytes dri;
        put_be16(&dri, picture.restart_interval);
        put_segment(&out, 0xDD, dri);
    }
    if (picture.comment_bytes) put_segment(&out, 0xFE, Bytes(picture.comment_bytes, 'c'));

    uint32_t code[16] = {}, length[16] = {};
    uint32_t next = 0;
    for (int bits = 1, symbol = 0; bits <= 16; bits++, next <<= 1) {
        for (int i = 0; i < counts[bits - 1]; i++, symbol++) {
            code[values[symbol]] = next++;
            length[values[symbol]] = (uint32_t)bits;
        }
    }
    for (const DcScan& scan : picture.scans) {
        Bytes sos = {(uint8_t)scan.components.size()};
        for (int c : scan.components) sos.insert(sos.end(), {(uint8_t)(c + 1), 0x00});
        sos.insert(sos.end(), {0, 0, (uint8_t)picture.al});  // Ss 0, Se 0, Ah 0
        put_segment(&out, 0xDA, sos);
        // A restart unit is an MCU of all the scan's blocks, or one block of a one-component scan.
        size_t unit = 0;
        if (scan.components.size() > 1)
            for (int c : scan.components) unit += (size_t)(picture.sampling[(size_t)c] >> 4) * (picture.sampling[(size_t)c] & 15);
        unit = unit ? unit : 1;
        BitWriter bits{&out};
        for (size_t i = 0; i < scan.diffs.size(); i++) {
            size_t interval_blocks = (size_t)picture.restart_interval * unit;
            if (picture.restart_markers && interval_blocks && i && i % interval_blocks == 0) {
                bits.flush();
                out.insert(out.end(), {0xFF, (uint8_t)(0xD0 + (i / interval_blocks - 1) % 8)});
            }
            int32_t diff = scan.diffs[i];
            uint32_t magnitude = (uint32_t)(diff < 0 ? -diff : diff);
            int category = 0;
            while (magnitude >> category) category++;
            bits.put(code[category], (int)length[category]);
            // A negative value is sent as diff - 1 in category bits (its ones' complement).
            if (category) bits.put((uint32_t)(diff < 0 ? diff - 1 : diff) & ((1u << category) - 1), category);
        }
        bits.flush();
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

Bytes jpeg_progressive_dc(uint32_t width, uint32_t height, const std::vector<int32_t>& dc_diffs, int al) {
    return dc_jpeg_file({.width = width, .height = height, .al = al, .scans = {{{0}, dc_diffs}}, .zero_code_is_15 = false});
}
