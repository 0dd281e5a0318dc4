// The plug-in's PNG rows path (streamed through zlib on Linux, inflated in one call on Windows)
// against the library's own decode (the reference build): every colour type and bit depth,
// interlaced or not, every filter type on every row position, palettes and tRNS, the zlib stream
// cut into pieces or cut short anywhere, and damaged or lying files give the same result code
// and the same pixels. The chunk reader says which of them the path takes, and large pictures
// take only the blocks the path needs.
#include "codec.h"
#include "codec_test.h"
#include "reference_builds.h"

namespace {

// The library's own decode of every PNG: the reference build commoncodec_library_png.
DecodeResult decode_by_reference(const char* ext, const Bytes& file) { return decode_by("commoncodec_library_png", ext, file); }

int channels_of(int colour) { return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1; }

// Values spread over the whole range of depth bits, different from pixel to pixel.
std::vector<uint16_t> samples_of(uint32_t width, uint32_t height, int colour, int depth) {
    uint32_t range = depth == 16 ? 65536 : 1u << depth;
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            for (int c = 0; c < channels_of(colour); c++)
                samples.push_back((uint16_t)((x * 977u + y * 131u + (uint32_t)c * 4099u + x * y * 7u) % range));
    return samples;
}

struct Png {
    uint32_t width, height;
    uint8_t depth, colour;
    bool interlaced = false;
};

PngChunk ihdr_of(const Png& png) {
    PngChunk ihdr = ihdr_chunk(png.width, png.height, png.depth, png.colour);
    ihdr.data[12] = png.interlaced ? 1 : 0;
    return ihdr;
}

Bytes stream_of(const Png& png) {
    return zlib_bytes(png_scanlines(png.width, png.height, channels_of(png.colour), png.depth,
                                    samples_of(png.width, png.height, png.colour, png.depth), png.interlaced));
}

// IHDR, the chunks given, the stream as one IDAT, IEND.
Bytes file_of(const Png& png, std::vector<PngChunk> before, const Bytes& stream) {
    std::vector<PngChunk> chunks = {ihdr_of(png)};
    chunks.insert(chunks.end(), before.begin(), before.end());
    chunks.push_back({"IDAT", stream});
    chunks.push_back(iend_chunk());
    return png_file(chunks);
}
Bytes file_of(const Png& png, std::vector<PngChunk> before = {}) { return file_of(png, before, stream_of(png)); }

PngChunk plte_of(int entries) {
    PngChunk plte{"PLTE", {}};
    for (int i = 0; i < entries; i++) plte.data.insert(plte.data.end(), {(uint8_t)(i * 7), (uint8_t)(255 - i), (uint8_t)(i * 31)});
    return plte;
}

// tRNS naming the colour of the picture's second pixel (not 0, which would read the same at
// any scale), so that some pixels turn transparent.
PngChunk trns_of_second_pixel(const Png& png) {
    PngChunk trns{"tRNS", {}};
    std::vector<uint16_t> samples = samples_of(png.width, png.height, png.colour, png.depth);
    int n = channels_of(png.colour);
    for (int c = 0; c < n; c++) put_be16(&trns.data, samples[(size_t)(n + c)]);
    return trns;
}

struct Case {
    std::string name;
    Bytes file;
    bool taken;  // whether the chunk reader takes the file for the one-inflate path
};

std::vector<Case> plain_cases() {
    std::vector<Case> cases;
    for (int depth : {1, 2, 4, 8, 16}) cases.push_back({"grey " + std::to_string(depth) + "-bit", file_of({13, 7, (uint8_t)depth, 0}), true});
    for (int depth : {1, 2, 4, 8})
        cases.push_back({"palette " + std::to_string(depth) + "-bit", file_of({11, 6, (uint8_t)depth, 3}, {plte_of(1 << depth)}), true});
    for (int depth : {8, 16}) {
        std::string bits = std::to_string(depth) + "-bit";
        cases.push_back({"RGB " + bits, file_of({13, 7, (uint8_t)depth, 2}), true});
        cases.push_back({"grey and alpha " + bits, file_of({9, 5, (uint8_t)depth, 4}), true});
        cases.push_back({"RGBA " + bits, file_of({9, 5, (uint8_t)depth, 6}), true});
        Png grey{13, 7, (uint8_t)depth, 0}, rgb{13, 7, (uint8_t)depth, 2};
        cases.push_back({"grey " + bits + " with tRNS", file_of(grey, {trns_of_second_pixel(grey)}), true});
        cases.push_back({"RGB " + bits + " with tRNS", file_of(rgb, {trns_of_second_pixel(rgb)}), true});
    }
    Png grey2{13, 7, 2, 0};
    cases.push_back({"grey 2-bit with tRNS", file_of(grey2, {trns_of_second_pixel(grey2)}), true});
    cases.push_back({"palette with a shorter tRNS", file_of({11, 6, 8, 3}, {plte_of(256), {"tRNS", {0, 80, 160, 255, 7}}}), true});
    // Indices past the palette read as transparent black in both.
    cases.push_back({"palette indices past PLTE", file_of({11, 6, 8, 3}, {plte_of(3)}), true});
    cases.push_back({"interlaced RGB 8-bit", file_of({13, 7, 8, 2, true}), true});
    cases.push_back({"interlaced RGBA 16-bit", file_of({9, 9, 16, 6, true}), true});
    cases.push_back({"interlaced grey 1-bit", file_of({11, 5, 1, 0, true}), true});
    cases.push_back({"interlaced palette 4-bit with tRNS", file_of({10, 3, 4, 3, true}, {plte_of(16), {"tRNS", {9, 99}}}), true});
    cases.push_back({"interlaced 1 x 1", file_of({1, 1, 8, 2, true}), true});
    cases.push_back({"interlaced 3 x 2 grey and alpha (passes left empty)", file_of({3, 2, 8, 4, true}), true});
    cases.push_back({"PLTE in an RGB file", file_of({13, 7, 8, 2}, {plte_of(4)}), true});
    return cases;
}

// The two zlib header bytes set to cmf and flags, with the check bits that make them valid.
void with_check_bits(Bytes* stream, uint8_t cmf, uint8_t flags) {
    (*stream)[0] = cmf;
    for (int check = 0; check < 32; check++)
        if ((cmf * 256 + (flags | check)) % 31 == 0) (*stream)[1] = (uint8_t)(flags | check);
}

// The zlib stream as encoders and damage leave it.
std::vector<Case> stream_cases() {
    Png rgb{13, 7, 8, 2};
    Bytes stream = stream_of(rgb);
    Bytes raw = png_scanlines(13, 7, 3, 8, samples_of(13, 7, 2, 8), false);
    std::vector<Case> cases;

    std::vector<PngChunk> pieces = {ihdr_of(rgb)}, bytes = idat_pieces(stream, 1);
    for (size_t i = 0; i < bytes.size(); i++) {
        pieces.push_back(bytes[i]);
        if (i % 5 == 0) pieces.push_back({"IDAT", {}});
    }
    pieces.push_back(iend_chunk());
    cases.push_back({"IDAT in 1-byte chunks, empty ones among them", png_file(pieces), true});
    std::vector<PngChunk> halves = idat_pieces(stream, stream.size() / 2 + 1);
    cases.push_back({"image data split by a text chunk",
                     png_file({ihdr_of(rgb), halves[0], {"tEXt", {'k', 0, 'v'}}, halves[1], iend_chunk()}), true});
    cases.push_back({"stored blocks", file_of(rgb, {}, zlib_stored(raw, 50)), true});
    Bytes adler = stream;
    adler.back() ^= 0x5A;
    cases.push_back({"Adler-32 wrong (not checked, as before)", file_of(rgb, {}, adler), true});
    Bytes trailing = stream;
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    cases.push_back({"bytes after the zlib stream", file_of(rgb, {}, trailing), true});

    cases.push_back({"rows end early", file_of(rgb, {}, zlib_bytes(Bytes(raw.begin(), raw.end() - 5))), true});
    Bytes more = raw;
    more.insert(more.end(), raw.begin(), raw.begin() + 40);
    cases.push_back({"more rows than IHDR implies", file_of(rgb, {}, zlib_bytes(more)), true});
    cases.push_back({"zlib stream cut short", file_of(rgb, {}, Bytes(stream.begin(), stream.begin() + (ptrdiff_t)stream.size() / 2)), true});
    Bytes bad_check = stream, dictionary = stream, not_deflate = stream;
    bad_check[1] ^= 1;
    with_check_bits(&dictionary, 0x78, 0x20);
    with_check_bits(&not_deflate, 0x77, 0);
    cases.push_back({"zlib header check bits wrong", file_of(rgb, {}, bad_check), true});
    cases.push_back({"zlib preset dictionary", file_of(rgb, {}, dictionary), true});
    cases.push_back({"zlib method not deflate", file_of(rgb, {}, not_deflate), true});
    cases.push_back({"zlib header alone", file_of(rgb, {}, Bytes(stream.begin(), stream.begin() + 2)), true});
    Bytes bad_filter = raw;
    bad_filter[(raw.size() / 7) * 3] = 5;  // the fourth row's filter byte
    cases.push_back({"filter type 5", file_of(rgb, {}, zlib_bytes(bad_filter)), true});
    return cases;
}

// Files the chunk reader leaves to the library's own decode.
std::vector<Case> chunk_cases() {
    Png rgb{13, 7, 8, 2}, palette{11, 6, 8, 3};
    Bytes stream = stream_of(rgb), plain = file_of(rgb);
    std::vector<Case> cases;
    cases.push_back({"only empty IDAT chunks", file_of(rgb, {}, {}), false});
    cases.push_back({"cut inside the IDAT chunk", Bytes(plain.begin(), plain.end() - 20), false});
    cases.push_back({"no IEND", Bytes(plain.begin(), plain.end() - 12), false});
    cases.push_back({"tRNS after IDAT", png_file({ihdr_of(rgb), {"IDAT", stream}, {"tRNS", {0, 1, 0, 2, 0, 3}}, iend_chunk()}), false});
    cases.push_back({"second PLTE", file_of(palette, {plte_of(256), plte_of(4)}), false});
    cases.push_back({"PLTE after IDAT", png_file({ihdr_of(palette), plte_of(2), {"IDAT", stream_of(palette)}, plte_of(256), iend_chunk()}), false});
    cases.push_back({"palette tRNS before PLTE", file_of(palette, {{"tRNS", {1, 2}}, plte_of(256)}), false});
    cases.push_back({"palette tRNS longer than PLTE", file_of(palette, {plte_of(2), {"tRNS", {1, 2, 3}}}), false});
    cases.push_back({"tRNS in an RGBA file", file_of({9, 5, 8, 6}, {{"tRNS", {0, 1, 0, 2, 0, 3}}}), false});
    cases.push_back({"unknown critical chunk", file_of(rgb, {{"XYZW", {1}}}), false});
    cases.push_back({"CgBI", file_of(rgb, {{"CgBI", {0, 0, 0, 0}}}), false});
    cases.push_back({"RGB at 4 bits", file_of({13, 7, 4, 2}), false});
    Bytes interlace_2 = plain;
    interlace_2[28] = 2;
    cases.push_back({"interlace method 2", interlace_2, false});
    // 4096 x 2048 grey 1-bit: a megabyte of rows, which the size check lets through for the
    // kilobytes of text beside a few bytes of image data.
    Png wide{4096, 2048, 1, 0};
    cases.push_back({"rows beyond what the image data can hold",
                     file_of(wide, {{"tEXt", Bytes(2048, 'a')}}, zlib_bytes(Bytes(64, 0))), false});
    return cases;
}

// The passes of a picture: its one pass, or the seven of an interlaced one.
struct PassGeometry {
    uint32_t x0, y0, dx, dy;
};
std::vector<PassGeometry> passes_of(const Png& png) {
    if (!png.interlaced) return {{0, 0, 1, 1}};
    return {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
}

int paeth_predictor(int a, int b, int c) {
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The image data of png with row r of each pass filtered with (first + r) % 5, so that a pass can
// open with any filter type (png_scanlines always opens a plain picture with none). Each row is
// packed by png_scanlines on its own and filtered here.
Bytes scanlines_opening_with(const Png& png, int first) {
    std::vector<uint16_t> samples = samples_of(png.width, png.height, png.colour, png.depth);
    int n = channels_of(png.colour);
    size_t pixel_bytes = (size_t)n * png.depth / 8 > 0 ? (size_t)n * png.depth / 8 : 1;
    Bytes out;
    for (const PassGeometry& pass : passes_of(png)) {
        uint32_t w = png.width > pass.x0 ? (png.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        uint32_t h = png.height > pass.y0 ? (png.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        if (!w || !h) continue;
        Bytes prior;
        for (uint32_t r = 0; r < h; r++) {
            std::vector<uint16_t> row_samples;
            for (uint32_t i = 0; i < w; i++)
                for (int c = 0; c < n; c++)
                    row_samples.push_back(samples[((size_t)(pass.y0 + r * pass.dy) * png.width + pass.x0 + i * pass.dx) * n + (size_t)c]);
            Bytes packed = png_scanlines(w, 1, n, png.depth, row_samples, false);
            Bytes row(packed.begin() + 1, packed.end());
            if (prior.empty()) prior.assign(row.size(), 0);
            int filter = (first + (int)r) % 5;
            out.push_back((uint8_t)filter);
            for (size_t k = 0; k < row.size(); k++) {
                int a = k >= pixel_bytes ? row[k - pixel_bytes] : 0, b = prior[k], c = k >= pixel_bytes ? prior[k - pixel_bytes] : 0;
                int predicted = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? paeth_predictor(a, b, c) : 0;
                out.push_back((uint8_t)(row[k] - predicted));
            }
            prior = row;
        }
    }
    return out;
}

// Every colour type at every bit depth, plain and interlaced, with each filter type opening the
// passes and every filter following every other.
std::vector<Case> filter_cases() {
    struct Kind {
        uint8_t colour;
        std::vector<int> depths;
    } kinds[] = {{0, {1, 2, 4, 8, 16}}, {3, {1, 2, 4, 8}}, {2, {8, 16}}, {4, {8, 16}}, {6, {8, 16}}};
    std::vector<Case> cases;
    for (const Kind& kind : kinds)
        for (int depth : kind.depths)
            for (bool interlaced : {false, true})
                for (int first = 0; first < 5; first++) {
                    Png png{13, 11, (uint8_t)depth, kind.colour, interlaced};
                    std::vector<PngChunk> before;
                    if (kind.colour == 3) before.push_back(plte_of(1 << depth));
                    cases.push_back({"colour type " + std::to_string(kind.colour) + ", " + std::to_string(depth) + "-bit" +
                                         (interlaced ? ", interlaced" : "") + ", rows from filter " + std::to_string(first),
                                     file_of(png, before, zlib_bytes(scanlines_opening_with(png, first))), true});
                }
    return cases;
}

// Pictures whose rows span several of the streaming path's batches (of 128 KiB) and are
// inflated on a helper thread (more than 512 KiB of rows), whole and damaged in a later batch.
std::vector<Case> batch_cases() {
    Png rgba{600, 250, 8, 6}, rgb16{300, 300, 16, 2, true}, grey1{20000, 230, 1, 0};
    std::vector<Case> cases;
    cases.push_back({"RGBA 8-bit over five batches", file_of(rgba), true});
    cases.push_back({"interlaced RGB 16-bit, its last pass over three batches", file_of(rgb16), true});
    cases.push_back({"grey 1-bit rows of 2500 bytes over five batches", file_of(grey1), true});
    uint64_t row = rgba.width * 4 + 1, batch_rows = (128 << 10) / row;
    Bytes raw = png_scanlines(rgba.width, rgba.height, 4, 8, samples_of(rgba.width, rgba.height, 6, 8), false);
    Bytes last_filter_bad = raw;
    last_filter_bad[raw.size() - row] = 7;
    cases.push_back({"filter type 7 on the last row", file_of(rgba, {}, zlib_bytes(last_filter_bad)), true});
    Bytes stream = zlib_bytes(raw);
    cases.push_back({"stream cut short in the third batch",
                     file_of(rgba, {}, Bytes(stream.begin(), stream.begin() + (ptrdiff_t)stream.size() / 2)), true});
    Bytes one_batch_short(raw.begin(), raw.end() - (ptrdiff_t)(batch_rows * row));
    cases.push_back({"rows end a batch early", file_of(rgba, {}, zlib_bytes(one_batch_short)), true});
    Bytes more = raw;
    more.insert(more.end(), raw.begin(), raw.begin() + 3000);
    cases.push_back({"more rows than IHDR implies", file_of(rgba, {}, zlib_bytes(more)), true});
    return cases;
}

testing::AssertionResult same_decode(const DecodeResult& got, const DecodeResult& want) {
    if (!got.problem.empty() || !want.problem.empty())
        return testing::AssertionFailure() << "interface broken: " << got.problem << " / " << want.problem;
    if (got.code != want.code) return testing::AssertionFailure() << "code " << got.code << ", the library's " << want.code;
    if (got.width != want.width || got.height != want.height || got.frames.size() != want.frames.size())
        return testing::AssertionFailure() << "size or frames differ";
    for (size_t f = 0; f < got.frames.size(); f++)
        for (size_t i = 0; i < got.frames[f].size(); i++)
            if (got.frames[f][i] != want.frames[f][i])
                return testing::AssertionFailure() << "frame " << f << ", pixel " << i / 4 << " channel " << i % 4 << ": "
                                                   << (int)got.frames[f][i] << ", the library's " << (int)want.frames[f][i];
    return testing::AssertionSuccess();
}

TEST(OneInflatePng, SameResultAsTheLibrarysOwnDecode) {
    for (auto* group : {plain_cases, filter_cases, batch_cases, stream_cases, chunk_cases})
        for (const Case& c : group()) {
            SCOPED_TRACE(c.name);
            PngLayout layout;
            EXPECT_EQ(codec_png_layout(c.file.data(), c.file.size(), &layout), c.taken);
            DecodeResult want = decode_by_reference("png", c.file);
            if (group == plain_cases || group == filter_cases) {
                EXPECT_EQ(want.code, 0);  // so that the comparison is of pixels
            }
            EXPECT_TRUE(same_decode(decode("png", c.file), want));
        }
}

// The stream handed over in two IDAT chunks split at every offset (the zlib header's two bytes
// among them), with an empty chunk at the split or not, and cut off at every offset: each file
// decodes as the library decodes it, or, cut only in the Adler-32 and streamed, as the whole
// stream does.
TEST(OneInflatePng, StreamSplitOrCutAtEveryOffset) {
    Png rgb{6, 5, 8, 2};
    Bytes stream = zlib_bytes(scanlines_opening_with(rgb, 2));
    for (size_t at = 1; at < stream.size(); at++) {
        SCOPED_TRACE("at byte " + std::to_string(at));
        Bytes front(stream.begin(), stream.begin() + (ptrdiff_t)at), back(stream.begin() + (ptrdiff_t)at, stream.end());
        for (bool empty_between : {false, true}) {
            std::vector<PngChunk> chunks = {ihdr_of(rgb), {"IDAT", front}};
            if (empty_between) chunks.push_back({"IDAT", {}});
            chunks.push_back({"IDAT", back});
            chunks.push_back(iend_chunk());
            Bytes file = png_file(chunks);
            DecodeResult want = decode_by_reference("png", file);
            EXPECT_EQ(want.code, 0);
            EXPECT_TRUE(same_decode(decode("png", file), want));
        }
        // Cut inside the Adler-32 at the end, the rows are all there and zlib inflates them
        // (nothing checks the sum). The library's inflate, which the Windows build uses, fails on
        // some such cuts, as it reads ahead of its last code; so does the library's own decode.
        Bytes cut = file_of(rgb, {}, front);
#ifdef COMMONCODEC_STREAMS_PNG
        bool rows_whole = at >= stream.size() - 4;
#else
        bool rows_whole = false;
#endif
        EXPECT_TRUE(same_decode(decode("png", cut), decode_by_reference("png", rows_whole ? file_of(rgb, {}, stream) : cut)));
    }
}

TEST(OneInflatePng, AnimationFramesAsTheLibraryDecodesThem) {
    std::vector<ApngFrame> frames = {apng_frame(pattern_image(8, 6, true), 0, 0, 0, 0),
                                     apng_frame(pattern_image(5, 3, true), 2, 1, 1, 1),
                                     apng_frame(pattern_image(3, 4, false), 4, 2, 2, 0)};
    Bytes file = png_file(apng_chunks(8, 6, frames));
    DecodeResult got = decode("apng", file);
    EXPECT_EQ(got.frames.size(), 3u);
    EXPECT_TRUE(same_decode(got, decode_by_reference("apng", file)));
}

// A large picture's decode takes the picture's heap block, handed to the host as it is, and
// it never grows or moves. The streaming path takes nothing else from the host's heap; the
// one-inflate path (the Windows build) also takes the inflated rows, given back before the call
// returns (host_decode counts one block left for the one frame), and fits a block made for
// 16-bit samples to the picture once they are cut to 8 bits. (The library's own decode grows an
// RGB picture to four channels and converts 16-bit samples into a third block.)
TEST(OneInflatePng, LargePicturesTakeThePictureAndTheRowsOnly) {
    struct Large {
        Png png;
        int64_t heap_calls;  // on the one-inflate path
        bool split = false;  // the zlib header split over two IDAT chunks, the rest in odd-sized ones
    } cases[] = {{{800, 600, 8, 2}, 2}, {{800, 600, 8, 6}, 2}, {{800, 600, 16, 4}, 2}, {{800, 600, 16, 6}, 3},
                 {{800, 600, 8, 2, true}, 2}, {{800, 600, 8, 6}, 2, true}};
    for (const Large& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.png.colour) + ", " + std::to_string(c.png.depth) + "-bit" +
                     (c.png.interlaced ? ", interlaced" : "") + (c.split ? ", split" : ""));
        Bytes file = file_of(c.png);
        if (c.split) {
            Bytes stream = stream_of(c.png);
            std::vector<PngChunk> chunks = {ihdr_of(c.png), {"IDAT", {stream[0]}}};
            for (const PngChunk& piece : idat_pieces(Bytes(stream.begin() + 1, stream.end()), 4099)) chunks.push_back(piece);
            chunks.push_back(iend_chunk());
            file = png_file(chunks);
        }
        DecodeResult got = decode("png", file);
#ifdef COMMONCODEC_STREAMS_PNG
        EXPECT_EQ(host_counters.blocks_taken, 1);
        EXPECT_EQ(host_counters.mem_calls, 1);
#else
        EXPECT_EQ(host_counters.blocks_taken, 2);
        EXPECT_EQ(host_counters.mem_calls, c.heap_calls);
#endif
        EXPECT_TRUE(same_decode(got, decode_by_reference("png", file)));
    }
}

}  // namespace
