// The one-inflate PNG path against the library's own decode (the reference build): every colour
// type and bit depth, interlaced or not, palettes and tRNS, the zlib stream cut into pieces, and
// damaged or lying files give the same result code and the same pixels. The chunk reader says
// which of them the path takes, and large pictures take only the picture's block and the rows.
#include "codec.h"
#include "codec_test.h"
#include "foundation/os.h"

namespace {

// The reference build commoncodec_library_png, loaded once beside the plug-in.
const CodecEntry* reference_plugin() {
    static CodecEntry entry;
    static bool loaded = [] {
        if (!host_scratch_init(1ull << 30)) return false;
        std::string path = std::string(COMMONCODEC_REFERENCE_DIR) + "/commoncodec_library_png" +
                           (os_backslash_separates ? ".dll" : ".so");
        return host_load_plugin(path, &entry);
    }();
    return loaded ? &entry : nullptr;
}

DecodeResult decode_by_reference(const char* ext, const Bytes& file) {
    const CodecEntry* plugin = reference_plugin();
    if (!plugin) {
        ADD_FAILURE() << "the reference build could not be loaded from " COMMONCODEC_REFERENCE_DIR;
        return {};
    }
    host_counters_reset();
    return host_decode(plugin->load_image, ext, file);
}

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
    for (auto* group : {plain_cases, stream_cases, chunk_cases})
        for (const Case& c : group()) {
            SCOPED_TRACE(c.name);
            PngLayout layout;
            EXPECT_EQ(codec_png_layout(c.file.data(), c.file.size(), &layout), c.taken);
            DecodeResult want = decode_by_reference("png", c.file);
            if (group == plain_cases) {
                EXPECT_EQ(want.code, 0);  // so that the comparison is of pixels
            }
            EXPECT_TRUE(same_decode(decode("png", c.file), want));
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

// A large picture's decode takes two heap blocks: the picture's, handed to the host as it is,
// and the inflated rows, given back before the call returns (host_decode counts one block left
// for the one frame). Neither grows or moves; only a block made for 16-bit samples is fitted
// to the picture once they are cut to 8 bits. (The library's own decode grows an RGB picture
// to four channels and converts 16-bit samples into a third block.)
TEST(OneInflatePng, LargePicturesTakeThePictureAndTheRowsOnly) {
    struct Large {
        Png png;
        int64_t heap_calls;
    } cases[] = {{{800, 600, 8, 2}, 2}, {{800, 600, 8, 6}, 2}, {{800, 600, 16, 4}, 2}, {{800, 600, 16, 6}, 3},
                 {{800, 600, 8, 2, true}, 2}};
    for (const Large& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.png.colour) + ", " + std::to_string(c.png.depth) + "-bit" +
                     (c.png.interlaced ? ", interlaced" : ""));
        Bytes file = file_of(c.png);
        DecodeResult got = decode("png", file);
        EXPECT_EQ(host_counters.blocks_taken, 2);
        EXPECT_EQ(host_counters.mem_calls, c.heap_calls);
        EXPECT_TRUE(same_decode(got, decode_by_reference("png", file)));
    }
}

}  // namespace
