// The streaming PNG path: the zlib stream read where it lies in the file's IDAT chunks, inflated
// by zlib a batch of rows at a time (on a helper thread when there are more than a few batches),
// and each row unfiltered and converted to R, G, B, A straight into the picture's block on the
// calling thread. No copy of the stream and no block of all the rows is ever made. The pixels are
// bit for bit those of the library's own decode; whatever does not inflate to exactly the rows
// IHDR implies, or names a filter the format lacks, goes to the library's own decode with
// nothing held.
#define ZLIB_CONST
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "codec.h"

namespace {

// A batch of filtered rows: small enough to stay in the cache between the inflate that writes
// it and the unfilter that reads it, large enough that handing it over costs nothing. A batch
// holds at least one row, however long.
constexpr uint64_t BATCH_BYTES = 128u << 10;
// Batches in flight between the two threads.
constexpr int SLOTS = 4;
// Rows of at most this many bytes are inflated and converted on the calling thread alone: a
// helper started for a handful of batches costs more than it saves.
constexpr uint64_t PIPELINE_MIN_BYTES = SLOTS * BATCH_BYTES;

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// The seven passes of an interlaced picture (first column and row, steps); a plain one has one
// pass over every pixel.
constexpr uint32_t X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr uint32_t DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr uint32_t PLAIN_X0[1] = {0}, PLAIN_Y0[1] = {0}, PLAIN_DX[1] = {1}, PLAIN_DY[1] = {1};

struct Pass {
    uint32_t x0, y0, dx, dy;
    uint32_t width, height;  // pixels of the pass; a pass with none is skipped
    uint64_t row_bytes;      // packed samples of one row, without its filter byte
    uint32_t batch_rows;     // rows per batch
};

struct Geometry {
    Pass passes[7];
    int pass_count;
    uint32_t bpp;              // bytes per complete pixel that the filters step back by (at least 1)
    uint64_t widest_batch;     // bytes of the largest batch, filter bytes included
    uint64_t widest_row;       // bytes of the longest row, without its filter byte
};

Geometry geometry_of(const PngLayout* png) {
    Geometry g = {};
    bool interlaced = png->interlaced != 0;
    const uint32_t *x0 = interlaced ? X0 : PLAIN_X0, *y0 = interlaced ? Y0 : PLAIN_Y0;
    const uint32_t *dx = interlaced ? DX : PLAIN_DX, *dy = interlaced ? DY : PLAIN_DY;
    uint64_t bits = (uint64_t)png->channels * png->depth;
    g.bpp = bits < 8 ? 1 : (uint32_t)(bits / 8);
    for (int p = 0; p < (interlaced ? 7 : 1); p++) {
        Pass pass = {x0[p], y0[p], dx[p], dy[p], 0, 0, 0, 0};
        pass.width = png->width > x0[p] ? (png->width - x0[p] + dx[p] - 1) / dx[p] : 0;
        pass.height = png->height > y0[p] ? (png->height - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (!pass.width || !pass.height) continue;
        pass.row_bytes = (pass.width * bits + 7) / 8;
        uint64_t rows = BATCH_BYTES / (pass.row_bytes + 1);
        pass.batch_rows = (uint32_t)(rows < 1 ? 1 : rows > pass.height ? pass.height : rows);
        uint64_t batch = pass.batch_rows * (pass.row_bytes + 1);
        if (batch > g.widest_batch) g.widest_batch = batch;
        if (pass.row_bytes > g.widest_row) g.widest_row = pass.row_bytes;
        g.passes[g.pass_count++] = pass;
    }
    return g;
}

// ---- The stream, read chunk by chunk from the file (one that codec_png_layout took, so every
// chunk up to IEND lies within it).

struct Inflater {
    z_stream z;
    const uint8_t* data;
    uint64_t size, next_chunk;
    bool started, ended;
};

// The data of the next IDAT chunk with any, or false at IEND.
bool next_idat(Inflater* in, const uint8_t** piece, uint64_t* bytes) {
    while (in->size - in->next_chunk >= 12) {
        const uint8_t* chunk = in->data + in->next_chunk;
        uint64_t len = be32(chunk);
        if (memcmp(chunk + 4, "IEND", 4) == 0) return false;
        in->next_chunk += 12 + len;
        if (len && memcmp(chunk + 4, "IDAT", 4) == 0) {
            *piece = chunk + 8;
            *bytes = len;
            return true;
        }
    }
    return false;
}

// The zlib header, checked as the library checks it (deflate, no preset dictionary, the check
// bits), then a raw inflate of what follows: the library never reads the Adler-32 at the end,
// so neither does this. Its two bytes may lie in different chunks. zlib's few kilobytes come
// from the C heap, since the helper thread inflates and host memory is taken on the calling
// thread only.
bool inflater_begin(Inflater* in, const uint8_t* data, uint64_t size) {
    *in = Inflater{};
    in->data = data;
    in->size = size;
    in->next_chunk = 8;
    uint8_t header[2];
    int have = 0;
    const uint8_t* piece = nullptr;
    uint64_t bytes = 0;
    while (have < 2) {
        if (!next_idat(in, &piece, &bytes)) return false;
        while (have < 2 && bytes) header[have++] = *piece++, bytes--;
    }
    uint32_t cmf = header[0], flg = header[1];
    if ((cmf * 256 + flg) % 31 != 0 || (flg & 32) != 0 || (cmf & 15) != 8) return false;
    if (inflateInit2(&in->z, -MAX_WBITS) != Z_OK) return false;
    in->started = true;
    in->z.next_in = piece;
    in->z.avail_in = (uInt)bytes;  // a chunk holds at most 2^31 - 1 bytes
    return true;
}

void inflater_end(Inflater* in) {
    if (in->started) inflateEnd(&in->z);
    in->started = false;
}

// Gives zlib the next chunk's data once it has used all it had; false when no chunk is left.
bool refill(Inflater* in) {
    const uint8_t* piece;
    uint64_t n;
    if (!next_idat(in, &piece, &n)) return false;
    in->z.next_in = piece;
    in->z.avail_in = (uInt)n;  // a chunk holds at most 2^31 - 1 bytes
    return true;
}

// Fills out with exactly bytes (at most 4 GiB - 1) of inflated data; false when the stream ends,
// breaks or runs out of chunks first.
bool inflater_read(Inflater* in, uint8_t* out, uint64_t bytes) {
    if (in->ended) return bytes == 0;
    in->z.next_out = out;
    in->z.avail_out = (uInt)bytes;
    while (in->z.avail_out) {
        if (in->z.avail_in == 0 && !refill(in)) return false;
        int result = inflate(&in->z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            in->ended = true;
            return in->z.avail_out == 0;
        }
        if (result != Z_OK && !(result == Z_BUF_ERROR && in->z.avail_in == 0)) return false;
    }
    return true;
}

// After the last row: whether the stream's final block ends there, with nothing more inflated
// (rows beyond those IHDR implies go to the library's own decode, which ignores them).
bool inflater_ends_here(Inflater* in) {
    uint8_t spare[64];
    while (!in->ended) {
        if (in->z.avail_in == 0 && !refill(in)) return false;
        in->z.next_out = spare;
        in->z.avail_out = sizeof spare;
        int result = inflate(&in->z, Z_NO_FLUSH);
        if (in->z.avail_out != sizeof spare) return false;
        if (result == Z_STREAM_END) in->ended = true;
        else if (result != Z_OK && !(result == Z_BUF_ERROR && in->z.avail_in == 0)) return false;
    }
    return true;
}

// ---- Unfiltering, in place, against the row before (zeros before a pass's first row, which
// gives exactly the first-row forms of the filters). bpp is a constant for each instance so
// that the loops over a row compile tight.

inline uint8_t paeth(int a, int b, int c) {
    int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <uint32_t BPP>
bool unfilter_row(uint8_t filter, uint8_t* cur, const uint8_t* prior, uint64_t n) {
    uint64_t first = BPP < n ? BPP : n;
    switch (filter) {
    case 0: return true;
    case 1:
        for (uint64_t i = BPP; i < n; i++) cur[i] = (uint8_t)(cur[i] + cur[i - BPP]);
        return true;
    case 2:
        for (uint64_t i = 0; i < n; i++) cur[i] = (uint8_t)(cur[i] + prior[i]);
        return true;
    case 3:
        for (uint64_t i = 0; i < first; i++) cur[i] = (uint8_t)(cur[i] + (prior[i] >> 1));
        for (uint64_t i = BPP; i < n; i++) cur[i] = (uint8_t)(cur[i] + ((prior[i] + cur[i - BPP]) >> 1));
        return true;
    case 4:
        for (uint64_t i = 0; i < first; i++) cur[i] = (uint8_t)(cur[i] + prior[i]);
        for (uint64_t i = BPP; i < n; i++) cur[i] = (uint8_t)(cur[i] + paeth(cur[i - BPP], prior[i], prior[i - BPP]));
        return true;
    default: return false;  // the library refuses the whole picture
    }
}

bool unfilter(uint32_t bpp, uint8_t filter, uint8_t* cur, const uint8_t* prior, uint64_t n) {
    switch (bpp) {
    case 1: return unfilter_row<1>(filter, cur, prior, n);
    case 2: return unfilter_row<2>(filter, cur, prior, n);
    case 3: return unfilter_row<3>(filter, cur, prior, n);
    case 4: return unfilter_row<4>(filter, cur, prior, n);
    case 6: return unfilter_row<6>(filter, cur, prior, n);
    default: return unfilter_row<8>(filter, cur, prior, n);
    }
}

// ---- One unfiltered row to R, G, B, A, as the library's own steps give them: samples below 8
// bits scaled to 8 (grey) or taken as palette indices, tRNS compared at the file's depth after
// that scaling, 16-bit samples cut to their high byte, grey copied to R, G and B.

// Sample i of a row at depth bits (16-bit ones whole).
inline uint32_t sample_at(const uint8_t* row, uint64_t i, uint32_t depth) {
    if (depth == 8) return row[i];
    if (depth == 16) return (uint32_t)row[2 * i] << 8 | row[2 * i + 1];
    uint64_t bit = i * depth;
    return (uint32_t)(row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

constexpr uint8_t DEPTH_SCALE[9] = {0, 0xFF, 0x55, 0, 0x11, 0, 0, 0, 0x01};

// count pixels of row to out, step pixels apart.
void convert_row(const PngLayout* png, const uint8_t* row, uint32_t count, uint8_t* out, uint32_t step) {
    uint32_t depth = png->depth, n = png->channels;
    uint64_t stride = (uint64_t)step * 4;
    if (depth == 8 && !png->has_trns && png->colour == 6) {
        if (step == 1) memcpy(out, row, (uint64_t)count * 4);
        else
            for (uint32_t i = 0; i < count; i++) memcpy(out + i * stride, row + i * 4, 4);
        return;
    }
    if (depth == 8 && !png->has_trns && png->colour == 2) {
        for (uint32_t i = 0; i < count; i++, row += 3, out += stride) out[0] = row[0], out[1] = row[1], out[2] = row[2], out[3] = 255;
        return;
    }
    if (png->colour == 3) {
        for (uint32_t i = 0; i < count; i++, out += stride) memcpy(out, png->palette + 4 * sample_at(row, i, depth), 4);
        return;
    }
    uint32_t scale = DEPTH_SCALE[depth < 16 ? depth : 8];
    for (uint32_t i = 0; i < count; i++, out += stride) {
        uint32_t s[4];
        for (uint32_t k = 0; k < n; k++) s[k] = sample_at(row, (uint64_t)i * n + k, depth);
        uint8_t v[4] = {};
        for (uint32_t k = 0; k < n; k++) v[k] = (uint8_t)(depth == 16 ? s[k] >> 8 : s[k] * scale);
        bool grey = n <= 2;
        out[0] = v[0];
        out[1] = grey ? v[0] : v[1];
        out[2] = grey ? v[0] : v[2];
        out[3] = n == 2 ? v[1] : n == 4 ? v[3] : 255;
        if (png->has_trns) {
            bool same = true;
            for (uint32_t k = 0; k < n; k++) same = same && (depth == 16 ? s[k] == png->trns16[k] : v[k] == png->trns8[k]);
            if (same) out[3] = 0;
        }
    }
}

// ---- The batches, in order: the inflating side fills a slot, the converting side empties it.

struct Batch {
    int pass;
    uint32_t first_row, rows;
};

// The batch after b, or false after the last.
bool next_batch(const Geometry* g, Batch* b) {
    const Pass& pass = g->passes[b->pass];
    b->first_row += b->rows;
    if (b->first_row >= pass.height) {
        if (b->pass + 1 >= g->pass_count) return false;
        b->pass++;
        b->first_row = 0;
    }
    uint32_t left = g->passes[b->pass].height - b->first_row;
    b->rows = left < g->passes[b->pass].batch_rows ? left : g->passes[b->pass].batch_rows;
    return true;
}

Batch first_batch(const Geometry* g) {
    Batch b = {0, 0, 0};
    b.rows = g->passes[0].height < g->passes[0].batch_rows ? g->passes[0].height : g->passes[0].batch_rows;
    return b;
}

struct Converter {
    const PngLayout* png;
    const Geometry* g;
    uint8_t* pixels;  // the picture, width x height x 4
    uint8_t* prior;   // the last row unfiltered (widest_row bytes), zeros at a pass's start
};

// Unfilters and converts one batch in place; false on a filter type the format lacks.
bool convert_batch(Converter* c, const Batch& b, uint8_t* slot) {
    const Pass& pass = c->g->passes[b.pass];
    if (b.first_row == 0) memset(c->prior, 0, pass.row_bytes);
    const uint8_t* prior = c->prior;
    uint64_t row_stride = (uint64_t)c->png->width * 4;
    for (uint32_t r = 0; r < b.rows; r++) {
        uint8_t* row = slot + r * (pass.row_bytes + 1);
        if (!unfilter(c->g->bpp, row[0], row + 1, prior, pass.row_bytes)) return false;
        uint64_t y = pass.y0 + (uint64_t)(b.first_row + r) * pass.dy;
        convert_row(c->png, row + 1, pass.width, c->pixels + y * row_stride + (uint64_t)pass.x0 * 4, pass.dx);
        prior = row + 1;
    }
    memcpy(c->prior, prior, pass.row_bytes);  // the next batch's first row filters against it
    return true;
}

uint64_t batch_bytes(const Geometry* g, const Batch& b) { return b.rows * (g->passes[b.pass].row_bytes + 1); }

// The two threads' meeting point. produced and consumed count batches; slot i % SLOTS holds
// batch i. The inflating side stops at the first failure or when told to.
struct Pipeline {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    uint64_t produced, consumed;
    bool inflate_failed, stop, stream_ends_here;
    Inflater* inflater;
    const Geometry* g;
    uint8_t* slots[SLOTS];
};

void* inflate_main(void* context) {
    Pipeline* p = (Pipeline*)context;
    Batch b = first_batch(p->g);
    bool ok = true;
    for (uint64_t i = 0;; i++) {
        pthread_mutex_lock(&p->lock);
        while (!p->stop && p->produced - p->consumed >= SLOTS) pthread_cond_wait(&p->changed, &p->lock);
        bool stop = p->stop;
        pthread_mutex_unlock(&p->lock);
        if (stop) break;
        ok = inflater_read(p->inflater, p->slots[i % SLOTS], batch_bytes(p->g, b));
        bool more = ok && next_batch(p->g, &b);
        bool ends = ok && !more && inflater_ends_here(p->inflater);
        pthread_mutex_lock(&p->lock);
        if (ok) p->produced++;
        else p->inflate_failed = true;
        p->stream_ends_here = ends;
        pthread_cond_broadcast(&p->changed);
        pthread_mutex_unlock(&p->lock);
        if (!more) break;
    }
    return nullptr;
}

// Every batch inflated on a helper and converted here. False when the stream or a filter fails.
bool decode_pipelined(Pipeline* p, Converter* c, bool* started) {
    *started = pthread_mutex_init(&p->lock, nullptr) == 0;
    if (*started && pthread_cond_init(&p->changed, nullptr) != 0) {
        pthread_mutex_destroy(&p->lock);
        *started = false;
    }
    if (!*started) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, inflate_main, p) != 0) {
        pthread_cond_destroy(&p->changed);
        pthread_mutex_destroy(&p->lock);
        *started = false;
        return false;
    }
    Batch b = first_batch(p->g);
    bool ok = true;
    for (uint64_t i = 0; ok; i++) {
        pthread_mutex_lock(&p->lock);
        while (p->produced <= i && !p->inflate_failed) pthread_cond_wait(&p->changed, &p->lock);
        ok = p->produced > i;
        pthread_mutex_unlock(&p->lock);
        if (!ok) break;
        ok = convert_batch(c, b, p->slots[i % SLOTS]);
        pthread_mutex_lock(&p->lock);
        p->consumed++;
        if (!ok) p->stop = true;
        pthread_cond_broadcast(&p->changed);
        pthread_mutex_unlock(&p->lock);
        if (!next_batch(p->g, &b)) break;
    }
    pthread_join(thread, nullptr);
    bool ends = p->stream_ends_here;
    pthread_cond_destroy(&p->changed);
    pthread_mutex_destroy(&p->lock);
    return ok && ends;
}

// The same work on the calling thread alone, one slot, for few rows or when no helper can be had.
bool decode_in_turn(Inflater* in, const Geometry* g, Converter* c, uint8_t* slot) {
    Batch b = first_batch(g);
    do {
        if (!inflater_read(in, slot, batch_bytes(g, b)) || !convert_batch(c, b, slot)) return false;
    } while (next_batch(g, &b));
    return inflater_ends_here(in);
}

}  // namespace

int32_t codec_png_rows_decode(const uint8_t* data, int32_t size, CodecPicture* out) {
    *out = CodecPicture{};
    PngLayout png;
    if (size < 0 || !codec_png_layout(data, (uint64_t)size, &png)) return PNG_ROWS_NOT_TAKEN;
    // The same pictures as the one-inflate path takes: the library counts its blocks in int and
    // the rows in 32 bits, and beyond them it is the library's own decode that refuses them.
    if (codec_png_library_block(&png) > INT32_MAX || png.rows_bytes > UINT32_MAX) return PNG_ROWS_NOT_TAKEN;
    Geometry g = geometry_of(&png);  // a batch, inflated in one zlib call, is then within 32 bits
    uint64_t picture_bytes = (uint64_t)png.width * png.height * 4;

    uint8_t* pixels = (uint8_t*)codec_block_new(picture_bytes);
    uint8_t* prior = pixels ? (uint8_t*)codec_block_new(g.widest_row) : nullptr;
    uint8_t* slots[SLOTS] = {};
    for (int i = 0; prior && i < SLOTS; i++) slots[i] = (uint8_t*)codec_block_new(g.widest_batch);
    bool held = prior != nullptr;
    for (uint8_t* slot : slots) held = held && slot;
    auto release = [&] {
        for (uint8_t* slot : slots) codec_block_free(slot);
        codec_block_free(prior);
    };
    if (!held) {
        release();
        codec_block_free(pixels);
        return CODEC_OUT_OF_MEMORY;
    }

    Inflater inflater;
    Converter converter = {&png, &g, pixels, prior};
    bool decoded = false;
    if (inflater_begin(&inflater, data, (uint64_t)size)) {
        Pipeline pipeline = {};
        pipeline.inflater = &inflater;
        pipeline.g = &g;
        memcpy(pipeline.slots, slots, sizeof slots);
        bool started = false;
        if (png.rows_bytes > PIPELINE_MIN_BYTES) decoded = decode_pipelined(&pipeline, &converter, &started);
        if (!started) decoded = decode_in_turn(&inflater, &g, &converter, slots[0]);
    }
    inflater_end(&inflater);
    release();
    if (!decoded) {
        codec_block_free(pixels);
        return PNG_ROWS_NOT_TAKEN;
    }
    *out = CodecPicture{pixels, (int)png.width, (int)png.height};
    return CODEC_OK;
}
