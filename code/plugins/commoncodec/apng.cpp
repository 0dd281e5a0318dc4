// The animated-PNG path: entry checks, a first pass over the chunks that finds acTL and every
// fcTL, then per frame a stand-alone PNG stream that stb_image decodes and apng_compose puts
// onto the persistent canvas. Reads only inside [data, data + size) and writes only inside
// its own blocks; once the first pixel block is taken, every failure gives all of them back.
#include <string.h>
#include "codec.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t CHUNK_OVERHEAD = 12;  // length, type and CRC around the data
constexpr uint64_t ACTL_DATA_BYTES = 8;
constexpr uint64_t FCTL_DATA_BYTES = 26;
constexpr uint64_t STREAM_LIMIT = 1ull << 31;  // stb_image takes a 32-bit signed count

// The PNG CRC-32: reflected polynomial 0xEDB88320, all-ones start, final complement.
struct CrcTable {
    uint32_t entry[256];
};
constexpr CrcTable make_crc_table() {
    CrcTable table = {};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; bit++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}
constexpr CrcTable CRC_TABLE = make_crc_table();

uint32_t png_crc(const uint8_t* bytes, uint64_t count) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < count; i++) c = CRC_TABLE.entry[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t read_be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint16_t read_be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
void write_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
bool type_is(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// What a frame's stream is made of, found once by the first pass: the chunks of the file that
// any stream takes, in file order. A frame's stream is built from these alone, so that each
// frame costs its own chunks and the few every frame shares, never a walk over the whole file.
enum ChunkRole : uint8_t {
    CHUNK_FCTL,    // a frame control: it opens the next frame's chunks and is never copied
    CHUNK_DATA,    // IDAT or fdAT: the pixels of the frame whose fcTL came last (none before it)
    CHUNK_SHARED,  // copied unchanged into every frame's stream, wherever it stands
};
struct ApngChunk {
    uint64_t at;   // offset of the chunk's length field
    uint32_t len;  // data bytes
    ChunkRole role;
    bool fdat;
};

// Chunks that say nothing about one frame's pixels and are left out of its stream: the ones
// named here, and every ancillary chunk (lower-case first letter) but tRNS, which the decoder
// skips unread. What is left to share is PLTE, tRNS and critical chunks of other types (on
// which the decoder fails); a valid file has at most two such.
bool is_dropped(const uint8_t* type) {
    static const char* const DROPPED[] = {"acTL", "bKGD", "tIME", "sPLT", "hIST", "pHYs", "tEXt", "iTXt", "zTXt"};
    for (const char* name : DROPPED)
        if (type_is(type, name)) return true;
    return (type[0] & 0x20) != 0 && !type_is(type, "tRNS");
}
// Shared chunks beyond this many mark a file built to make every frame's stream long.
constexpr uint64_t MAX_SHARED_CHUNKS = 16;

// What the first pass learns about the file. Offsets count from data.
struct ApngFile {
    const uint8_t* data;
    uint64_t size;
    uint64_t ihdr_end;          // just past the IHDR chunk's CRC
    const uint8_t** fctl;       // data of every fcTL, in file order (each at least 26 bytes)
    uint64_t frame_count;       // acTL num_frames
    uint64_t play_count;        // acTL num_plays: 0 loops forever
    ApngChunk* chunks;          // every fcTL, data and shared chunk, in file order
    uint64_t chunk_count;
    uint64_t* frame_start;      // per frame: the index in chunks of its fcTL
    uint64_t shared[MAX_SHARED_CHUNKS];  // indices in chunks of the shared chunks
    uint64_t shared_count;
    uint64_t iend_at;           // offset of IEND, or size when the file ends without one
    bool second_ihdr;           // an IHDR after the first: no frame can be assembled
};

// Appends a chunk record, growing the table by doubling in the scratch arena.
bool add_chunk(ApngFile* file, uint64_t* capacity, ApngChunk chunk) {
    if (file->chunk_count == *capacity) {
        uint64_t grown = *capacity ? 2 * *capacity : 64;
        ApngChunk* table = (ApngChunk*)api.scratch_realloc(file->chunks, grown * sizeof(ApngChunk));
        if (!table) return false;
        file->chunks = table;
        *capacity = grown;
    }
    file->chunks[file->chunk_count++] = chunk;
    return true;
}

// The one pass, from the end of IHDR to IEND or the end of the input.
int32_t apng_scan(ApngFile* file) {
    const uint8_t* data = file->data;
    uint64_t size = file->size;
    uint64_t num_frames = 0, fctl_count = 0, capacity = 0, chunk_capacity = 0;
    file->iend_at = size;
    for (uint64_t pos = file->ihdr_end; pos < size;) {
        uint64_t left = size - pos;
        if (left < 8) return APNG_SHORT_CHUNK_HEADER;
        uint64_t len = read_be32(data + pos);
        const uint8_t* type = data + pos + 4;
        const uint8_t* body = data + pos + 8;
        if (left - 8 < len + 4) return APNG_CHUNK_OVERRUN;
        if (type_is(type, "IEND")) {
            file->iend_at = pos;
            break;
        }
        bool ok = true;
        if (type_is(type, "acTL")) {
            if (num_frames) return APNG_SECOND_ACTL;
            if (len < ACTL_DATA_BYTES) return APNG_SHORT_ACTL;
            num_frames = read_be32(body);
            if (num_frames == 0) return APNG_ZERO_FRAMES;
            file->play_count = read_be32(body + 4);
            // Every fcTL that can follow takes at least 38 bytes of what is left, which bounds
            // the tables whatever num_frames claims.
            capacity = left / (CHUNK_OVERHEAD + FCTL_DATA_BYTES);
            if (capacity > num_frames) capacity = num_frames;
            file->fctl = (const uint8_t**)api.scratch_realloc(nullptr, (capacity + 1) * sizeof(uint8_t*));
            file->frame_start = (uint64_t*)api.scratch_realloc(nullptr, (capacity + 1) * sizeof(uint64_t));
            if (!file->fctl || !file->frame_start) return APNG_OUT_OF_MEMORY;
        } else if (type_is(type, "fcTL")) {
            if (!num_frames) return APNG_FCTL_BEFORE_ACTL;
            if (fctl_count == num_frames) return APNG_TOO_MANY_FCTL;
            if (len < FCTL_DATA_BYTES) return APNG_SHORT_FCTL;
            if (fctl_count == capacity) return APNG_FRAME_COUNT_MISMATCH;  // kept by the bound above
            file->frame_start[fctl_count] = file->chunk_count;
            file->fctl[fctl_count++] = body;
            ok = add_chunk(file, &chunk_capacity, ApngChunk{pos, (uint32_t)len, CHUNK_FCTL, false});
        } else if (type_is(type, "IDAT") || type_is(type, "fdAT")) {
            if (!num_frames && type_is(type, "IDAT")) return APNG_NOT_ANIMATED;  // image data before any acTL
            // Data before the first fcTL (a default image that is no frame) belongs to none.
            if (fctl_count) ok = add_chunk(file, &chunk_capacity, ApngChunk{pos, (uint32_t)len, CHUNK_DATA, type[0] == 'f'});
        } else if (type_is(type, "IHDR")) {
            file->second_ihdr = true;
        } else if (!is_dropped(type)) {
            if (file->shared_count == MAX_SHARED_CHUNKS) return APNG_TOO_MANY_SHARED_CHUNKS;
            file->shared[file->shared_count++] = file->chunk_count;
            ok = add_chunk(file, &chunk_capacity, ApngChunk{pos, (uint32_t)len, CHUNK_SHARED, false});
        }
        if (!ok) return APNG_OUT_OF_MEMORY;
        pos += CHUNK_OVERHEAD + len;
    }
    if (fctl_count != num_frames) return APNG_FRAME_COUNT_MISMATCH;
    if (num_frames == 0) return APNG_NOT_ANIMATED;
    file->frame_count = num_frames;
    return CODEC_OK;
}

// Appends the chunk to the stream as the frame's stream holds it: fdAT as IDAT (without its
// sequence number, with a new CRC), any other chunk unchanged.
int32_t put_chunk(const ApngFile* file, const ApngChunk& chunk, uint8_t* stream, uint64_t* out) {
    if (!chunk.fdat) {
        uint64_t bytes = CHUNK_OVERHEAD + chunk.len;
        memcpy(stream + *out, file->data + chunk.at, bytes);
        *out += bytes;
        return CODEC_OK;
    }
    if (chunk.len < 4) return APNG_SHORT_FDAT;
    uint64_t image_len = chunk.len - 4;
    uint8_t* at = stream + *out;
    write_be32(at, (uint32_t)image_len);
    memcpy(at + 4, "IDAT", 4);
    memcpy(at + 8, file->data + chunk.at + 12, image_len);
    write_be32(at + 8 + image_len, png_crc(at + 4, 4 + image_len));
    *out += CHUNK_OVERHEAD + image_len;
    return CODEC_OK;
}

// Writes frame k's stand-alone PNG stream: the signature, IHDR with the frame's size, the shared
// chunks and the frame's image data as IDAT in file order, and IEND when the file has one. Each
// input chunk adds at most its own length to the stream, so the stream never outgrows the input
// and a buffer of the input's size holds it. Costs the frame's own chunks and the shared ones.
int32_t apng_assemble(const ApngFile* file, uint64_t k, uint8_t* stream, uint64_t* stream_len) {
    if (file->second_ihdr) return APNG_ASSEMBLY_BAD_CHUNK;
    const uint8_t* data = file->data;
    uint64_t ihdr_len = file->ihdr_end - 8 - CHUNK_OVERHEAD;
    uint64_t out = file->ihdr_end;
    memcpy(stream, data, out);
    // The frame's own control chunk: its size replaces the canvas size.
    uint64_t first = file->frame_start[k];
    memcpy(stream + 16, data + file->chunks[first].at + 8 + 4, 8);
    write_be32(stream + 16 + ihdr_len, png_crc(stream + 12, 4 + ihdr_len));

    // The shared chunks before the frame's fcTL, the frame's own chunks up to the next fcTL
    // (shared ones among them), then the shared chunks after.
    uint64_t end = k + 1 < file->frame_count ? file->frame_start[k + 1] : file->chunk_count;
    uint64_t s = 0;
    int32_t result = CODEC_OK;
    for (; s < file->shared_count && file->shared[s] < first && result == CODEC_OK; s++)
        result = put_chunk(file, file->chunks[file->shared[s]], stream, &out);
    for (uint64_t i = first + 1; i < end && result == CODEC_OK; i++) result = put_chunk(file, file->chunks[i], stream, &out);
    for (; s < file->shared_count && result == CODEC_OK; s++)
        if (file->shared[s] >= end) result = put_chunk(file, file->chunks[file->shared[s]], stream, &out);
    if (result != CODEC_OK) return result;
    if (file->iend_at < file->size) {
        uint64_t bytes = CHUNK_OVERHEAD + read_be32(data + file->iend_at);
        memcpy(stream + out, data + file->iend_at, bytes);
        out += bytes;
    }
    *stream_len = out;
    return CODEC_OK;
}

// Gives back every pixel block taken so far; blocks not yet taken are null in the zeroed array.
int32_t release_frames(PluginFrame* frames, uint64_t count, int32_t result) {
    for (uint64_t i = 0; i < count; i++) {
        if (frames[i].pixels) api.mem_free(frames[i].pixels);
        frames[i].pixels = nullptr;
    }
    return result;
}

}  // namespace

int32_t apng_load(int64_t size, const uint8_t* data, PluginImage* out) {
    if (size <= 44) return APNG_FILE_TOO_SMALL;
    if (memcmp(data, PNG_SIGNATURE, 8) != 0) return APNG_NO_SIGNATURE;
    uint64_t ihdr_len = read_be32(data + 8);
    if (ihdr_len < 13 || !type_is(data + 12, "IHDR") || (uint64_t)size < ihdr_len + 32) return APNG_BAD_IHDR;
    uint64_t width = read_be32(data + 16), height = read_be32(data + 20);
    if (width == 0 || height == 0) return APNG_EMPTY_IHDR;

    ApngFile file = {};
    file.data = data;
    file.size = (uint64_t)size;
    file.ihdr_end = 8 + CHUNK_OVERHEAD + ihdr_len;
    int32_t result = apng_scan(&file);
    if (result != CODEC_OK) return result;

    uint64_t n = file.frame_count;
    // The canvas is taken before any frame is decoded: a few bytes declaring a huge canvas are
    // refused before it exists.
    if (width > INT32_MAX || height > INT32_MAX ||
        !codec_picture_fits(data, (uint64_t)size, SOURCE_PNG, (int64_t)width, (int64_t)height, false))
        return APNG_OUTPUT_TOO_LARGE;
    uint64_t canvas_pixels = width * height;  // both below 2^31: no overflow
    uint64_t canvas_bytes = canvas_pixels * 4;
    // Before anything is taken, the memory budget is asked for all of it: the frames handed
    // over, the canvas they are composed on, the library's decode of one frame (its picture and
    // inflated rows, at most a canvas each) and the frame's stream.
    if (!picture_reserve(api, bytes_plus(bytes_times(canvas_bytes, n + 3), (uint64_t)size))) return APNG_OUT_OF_MEMORY;
    if (canvas_pixels > APNG_MAX_OUTPUT_BYTES / 4 / n) return APNG_OUTPUT_TOO_LARGE;

    PluginFrame* frames = (PluginFrame*)api.scratch_realloc(nullptr, n * sizeof(PluginFrame));
    uint8_t* canvas = frames ? (uint8_t*)api.scratch_realloc(nullptr, canvas_bytes) : nullptr;
    uint8_t* stream = canvas ? (uint8_t*)api.scratch_realloc(nullptr, (uint64_t)size) : nullptr;
    if (!stream) return APNG_OUT_OF_MEMORY;

    for (uint64_t k = 0; k < n; k++) {
        uint64_t stream_len = 0;
        result = apng_assemble(&file, k, stream, &stream_len);
        if (result != CODEC_OK) return release_frames(frames, k, result);
        if (stream_len >= STREAM_LIMIT) return release_frames(frames, k, APNG_STREAM_TOO_LARGE);
        uint64_t mark = api.scratch_mark();

        const uint8_t* fctl = file.fctl[k];
        uint64_t fw = read_be32(fctl + 4), fh = read_be32(fctl + 8);
        uint64_t x = read_be32(fctl + 12), y = read_be32(fctl + 16);
        uint64_t delay_num = read_be16(fctl + 20), delay_den = read_be16(fctl + 22);
        uint8_t dispose_op = fctl[24], blend_op = fctl[25];

        uint8_t* pixels = (uint8_t*)api.mem_realloc(nullptr, canvas_bytes);
        if (!pixels) return release_frames(frames, k, APNG_OUT_OF_MEMORY);
        frames[k].reserved = 0;
        frames[k].delay = delay_num * 1000000 / (delay_den ? delay_den : 100);
        frames[k].pixels = pixels;

        CodecPicture decoded;
        result = codec_stb_decode(stream, (int32_t)stream_len, &decoded);
        if (result == CODEC_PICTURE_TOO_LARGE) return release_frames(frames, k + 1, APNG_OUTPUT_TOO_LARGE);
        // stb_image decodes the IHDR written above, so any other size means the stream is not
        // the frame it claims to be: the compositing below relies on fw x fh source pixels.
        if (result != CODEC_OK || decoded.width <= 0 || decoded.height <= 0 || (uint64_t)decoded.width != fw ||
            (uint64_t)decoded.height != fh)
            return release_frames(frames, k + 1, APNG_FRAME_UNDECODABLE);

        apng_compose(canvas, pixels, width, height, decoded.pixels, x, y, fw, fh, dispose_op, blend_op);
        // stb_image's memory for this frame; canvas and tables stay
        codec_release_library_blocks();
        api.scratch_reset(mark);
    }

    out->width = (int64_t)width;
    out->height = (int64_t)height;
    out->frame_count = (int64_t)n;
    out->frames = frames;
    out->play_count = file.play_count;
    return CODEC_OK;
}
