// The ICC profile finders of icc.h. Every read is checked against the size given: a file that
// lies about its lengths has no profile, never a read past its end.
#include "icc.h"

#include <string.h>

namespace {

constexpr uint8_t ICC_SIGNATURE[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr int MAX_SEGMENTS = 255;  // the sequence number is one byte

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

}  // namespace

IccBytes icc_profile_of_jpeg(const PluginApi* api, const uint8_t* data, size_t size) {
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    // The segments' bodies by sequence number (1 to count).
    const uint8_t* body[MAX_SEGMENTS + 1] = {};
    size_t length[MAX_SEGMENTS + 1] = {};
    int count = 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) break;
        uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            at++;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        size_t segment = (size_t)data[at + 2] << 8 | data[at + 3];
        if (segment < 2 || at + 2 + segment > size) break;
        if (marker == 0xE2 && segment >= 2 + 14 && memcmp(data + at + 4, ICC_SIGNATURE, 12) == 0) {
            int sequence = data[at + 16], total = data[at + 17];
            if (sequence < 1 || sequence > total || (count && total != count) || body[sequence]) return {};
            count = total;
            body[sequence] = data + at + 18;
            length[sequence] = segment - 16;
        }
        at += 2 + segment;
    }
    if (count == 0) return {};
    size_t total = 0;
    for (int i = 1; i <= count; i++) {
        if (!body[i]) return {};
        total += length[i];
    }
    uint8_t* joined = (uint8_t*)api->scratch_realloc(nullptr, total);
    if (!joined) return {};
    size_t put = 0;
    for (int i = 1; i <= count; i++) {
        memcpy(joined + put, body[i], length[i]);
        put += length[i];
    }
    return {joined, total};
}

IccBytes icc_compressed_profile_of_png(const uint8_t* data, size_t size) {
    if (!data || size < 8 || memcmp(data, "\x89PNG\r\n\x1A\n", 8) != 0) return {};
    for (size_t at = 8; at + 12 <= size;) {
        uint64_t length = be32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > size - at - 12) return {};
        if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) return {};
        if (memcmp(type, "iCCP", 4) == 0) {
            // A name of 1 to 79 bytes, its NUL, the compression method (0), the zlib stream.
            const uint8_t* chunk = data + at + 8;
            size_t name = 0;
            while (name < length && name < 80 && chunk[name] != 0) name++;
            if (name == 0 || name >= 80 || name + 2 > length || chunk[name + 1] != 0) return {};
            return {chunk + name + 2, (size_t)(length - name - 2)};
        }
        at += 12 + length;
    }
    return {};
}
