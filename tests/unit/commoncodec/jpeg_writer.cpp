// The progressive DC-scan JPEG writer of jpeg_writer.h: segments, the DC table's canonical
// codes and the entropy-coded data with byte stuffing and restart markers.
#include "jpeg_writer.h"

namespace {

// Category 15 first, so that its code is 0000; then 0 ... 13 (4 bits) and 14 (5 bits).
constexpr uint8_t DC_COUNTS[16] = {0, 0, 0, 15, 1};
constexpr uint8_t DC_VALUES[16] = {15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

}  // namespace

Bytes dc_jpeg_file(const DcJpeg& picture) {
    Bytes out = {0xFF, 0xD8};
    Bytes dqt = {0x00};
    dqt.insert(dqt.end(), 64, 1);
    jpeg_put_segment(&out, 0xDB, dqt);
    Bytes sof = {8};
    put_be16(&sof, (uint16_t)picture.height);
    put_be16(&sof, (uint16_t)picture.width);
    sof.push_back((uint8_t)picture.sampling.size());
    for (size_t i = 0; i < picture.sampling.size(); i++) sof.insert(sof.end(), {(uint8_t)(i + 1), picture.sampling[i], 0});
    jpeg_put_segment(&out, 0xC2, sof);
    Bytes dht = {0x00};
    dht.insert(dht.end(), DC_COUNTS, DC_COUNTS + 16);
    dht.insert(dht.end(), DC_VALUES, DC_VALUES + 16);
    jpeg_put_segment(&out, 0xC4, dht);
    if (picture.restart_interval) {
        Bytes dri;
        put_be16(&dri, picture.restart_interval);
        jpeg_put_segment(&out, 0xDD, dri);
    }
    if (picture.comment_bytes) jpeg_put_segment(&out, 0xFE, Bytes(picture.comment_bytes, 'c'));

    uint32_t code[16] = {}, length[16] = {};
    uint32_t next = 0;
    for (int bits = 1, symbol = 0; bits <= 16; bits++, next <<= 1) {
        for (int i = 0; i < DC_COUNTS[bits - 1]; i++, symbol++) {
            code[DC_VALUES[symbol]] = next++;
            length[DC_VALUES[symbol]] = (uint32_t)bits;
        }
    }
    for (const DcScan& scan : picture.scans) {
        Bytes sos = {(uint8_t)scan.components.size()};
        for (int c : scan.components) sos.insert(sos.end(), {(uint8_t)(c + 1), 0x00});
        sos.insert(sos.end(), {0, 0, (uint8_t)picture.al});  // Ss 0, Se 0, Ah 0
        jpeg_put_segment(&out, 0xDA, sos);
        // A restart unit is an MCU of all the scan's blocks, or one block of a one-component scan.
        size_t unit = 0;
        if (scan.components.size() > 1)
            for (int c : scan.components) unit += (size_t)(picture.sampling[(size_t)c] >> 4) * (picture.sampling[(size_t)c] & 15);
        unit = unit ? unit : 1;
        JpegBitWriter bits{&out};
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
