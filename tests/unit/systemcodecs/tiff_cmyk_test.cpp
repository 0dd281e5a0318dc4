// CMYK TIFF through the system codec: 8 and 16 bits, interleaved and in planes, strips and
// tiles, LZW and deflate, both byte orders, alpha (unassociated and associated), the orientation
// tag. Against Little CMS's tificc (the same library, profile and intent, reading the file by
// its own code at its full depth), given for files without a profile of their own the default
// CMYK profile the plug-in takes for them. And hostile layouts.
#include "sys_test.h"

#include <array>
#include <initializer_list>

namespace {

// Ghostscript's default CMYK profile (a SWOP press, a full lookup-table printer profile): the one
// the files here embed, and the one the plug-in takes for CMYK without a profile.
const char* const CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A CMYK TIFF as this test writes it: little-endian, uncompressed or deflated, in strips of
// rows_per_strip rows or in square tiles of that side (tiled), plane after plane when separate.
// samples are width x height x (4 + extras) values of 16 bits, interleaved; an 8-bit file
// stores their high bytes. (tiffcp cannot be asked for 16-bit planes in tiles: it mixes up the
// bytes of their samples.)
struct CmykTiff {
    uint32_t width, height;
    int bits;
    bool separate;
    uint32_t rows_per_strip;
    bool tiled, deflated;
    std::vector<uint16_t> samples;
    std::vector<uint16_t> extras;  // the ExtraSamples types, one for each sample after the inks
    Bytes icc;                     // the embedded profile, none when empty
    uint16_t inkset;               // 0: no InkSet tag
};

void put16(Bytes* b, uint16_t v) { b->push_back((uint8_t)v), b->push_back((uint8_t)(v >> 8)); }
void put32(Bytes* b, uint32_t v) { put16(b, (uint16_t)v), put16(b, (uint16_t)(v >> 16)); }

Bytes cmyk_tiff_file(const CmykTiff& t) {
    uint32_t spp = 4 + (uint32_t)t.extras.size(), bytes = (uint32_t)t.bits / 8, side = t.rows_per_strip;
    // A strip is a block as wide as the picture; a tile's samples beyond the picture are 0.
    uint32_t block_width = t.tiled ? side : t.width;
    uint32_t across = (t.width + block_width - 1) / block_width, down = (t.height + side - 1) / side;
    Bytes file = {'I', 'I', 42, 0, 0, 0, 0, 0}, block;
    std::vector<uint32_t> offsets, counts;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t s) {
        uint16_t v = x < t.width && y < t.height ? t.samples[((uint64_t)y * t.width + x) * spp + s] : 0;
        if (bytes == 1) block.push_back((uint8_t)(v >> 8));
        else put16(&block, v);
    };
    for (uint32_t plane = 0; plane < (t.separate ? spp : 1); plane++)
        for (uint32_t by = 0; by < down; by++)
            for (uint32_t bx = 0; bx < across; bx++) {
                block.clear();
                uint32_t rows = t.tiled ? side : std::min(side, t.height - by * side);
                for (uint32_t y = by * side; y < by * side + rows; y++)
                    for (uint32_t x = bx * block_width; x < (bx + 1) * block_width; x++)
                        if (t.separate) sample(x, y, plane);
                        else
                            for (uint32_t s = 0; s < spp; s++) sample(x, y, s);
                if (t.deflated) block = zlib_bytes(block);
                offsets.push_back((uint32_t)file.size());
                counts.push_back((uint32_t)block.size());
                file.insert(file.end(), block.begin(), block.end());
            }
    // Entries in tag order: tag, type (3 SHORT, 4 LONG, 7 UNDEFINED), count, value bytes.
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        Bytes value;
    };
    auto shorts = [](uint16_t tag, std::vector<uint16_t> v) {
        Entry e{tag, 3, (uint32_t)v.size(), {}};
        for (uint16_t x : v) put16(&e.value, x);
        return e;
    };
    auto longs = [](uint16_t tag, std::vector<uint32_t> v) {
        Entry e{tag, 4, (uint32_t)v.size(), {}};
        for (uint32_t x : v) put32(&e.value, x);
        return e;
    };
    std::vector<Entry> entries = {longs(256, {t.width}), longs(257, {t.height}),
                                  shorts(258, std::vector<uint16_t>(spp, (uint16_t)t.bits)),
                                  shorts(259, {(uint16_t)(t.deflated ? 8 : 1)}),
                                  shorts(262, {5})};
    if (!t.tiled) entries.push_back(longs(273, offsets));
    entries.push_back(shorts(277, {(uint16_t)spp}));
    if (!t.tiled) entries.push_back(longs(278, {side})), entries.push_back(longs(279, counts));
    entries.push_back(shorts(284, {(uint16_t)(t.separate ? 2 : 1)}));
    if (t.tiled)
        for (auto e : {longs(322, {side}), longs(323, {side}), longs(324, offsets), longs(325, counts)}) entries.push_back(e);
    if (t.inkset) entries.push_back(shorts(332, {t.inkset}));
    if (!t.extras.empty()) entries.push_back(shorts(338, t.extras));
    if (!t.icc.empty()) entries.push_back(Entry{34675, 7, (uint32_t)t.icc.size(), t.icc});
    if (file.size() % 2) file.push_back(0);
    uint32_t ifd = (uint32_t)file.size(), after = ifd + 2 + (uint32_t)entries.size() * 12 + 4;
    for (int i = 0; i < 4; i++) file[4 + (size_t)i] = (uint8_t)(ifd >> (8 * i));
    put16(&file, (uint16_t)entries.size());
    Bytes tail;
    for (const Entry& e : entries) {
        put16(&file, e.tag), put16(&file, e.type), put32(&file, e.count);
        if (e.value.size() <= 4) {
            Bytes v = e.value;
            v.resize(4, 0);
            file.insert(file.end(), v.begin(), v.end());
        } else {
            put32(&file, after + (uint32_t)tail.size());
            tail.insert(tail.end(), e.value.begin(), e.value.end());
            if (tail.size() % 2) tail.push_back(0);
        }
    }
    put32(&file, 0);
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

// Sets element index of a directory entry of a little-endian file (SHORT or LONG) to value.
void set_entry(Bytes* file, uint16_t tag, uint32_t index, uint32_t value) {
    const Bytes& b = *file;
    auto at16 = [&](size_t i) { return (uint32_t)b[i] | (uint32_t)b[i + 1] << 8; };
    auto at32 = [&](size_t i) { return at16(i) | at16(i + 2) << 16; };
    uint32_t ifd = at32(4), count = at16(ifd);
    for (uint32_t i = 0; i < count; i++) {
        size_t entry = ifd + 2 + (size_t)i * 12;
        if (at16(entry) != tag) continue;
        uint32_t size = at16(entry + 2) == 3 ? 2 : 4;
        size_t place = at32(entry + 4) * size <= 4 ? entry + 8 : at32(entry + 8);
        place += (size_t)index * size;
        for (uint32_t k = 0; k < size; k++) (*file)[place + k] = (uint8_t)(value >> (8 * k));
        return;
    }
    ADD_FAILURE() << "no entry " << tag;
}

// Inks of every value from no ink to full (black and rich black too), and alphas within
// [alpha_low, 65535], each sample its own.
std::vector<uint16_t> random_samples(uint32_t width, uint32_t height, uint32_t spp, uint32_t alpha_low) {
    std::vector<uint16_t> out;
    uint32_t state = 12345;
    for (uint64_t i = 0; i < (uint64_t)width * height * spp; i++) {
        state = state * 1664525u + 1013904223u;
        uint16_t v = (uint16_t)(state >> 16);
        if (i % spp >= 4) v = (uint16_t)(alpha_low + (uint32_t)v * (65535 - alpha_low) / 65535);
        out.push_back(v);
    }
    return out;
}

// The same picture with the inks premultiplied by the alpha (the fifth sample).
std::vector<uint16_t> premultiplied_inks(std::vector<uint16_t> samples) {
    for (size_t i = 0; i + 4 < samples.size(); i += 5)
        for (int c = 0; c < 4; c++) samples[i + c] = (uint16_t)((samples[i + c] * (uint32_t)samples[i + 4] + 32767) / 65535);
    return samples;
}

// The same picture without its fifth sample.
std::vector<uint16_t> without_alpha(const std::vector<uint16_t>& samples) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < samples.size(); i++)
        if (i % 5 != 4) out.push_back(samples[i]);
    return out;
}

const char* const PROFILED = "ICC Profile: <present>, 187484 bytes";

// tiffinfo's description of the file holds every line given, and names no ICC profile unless
// one of them is PROFILED.
testing::AssertionResult tiff_shows(const std::string& path, std::initializer_list<const char*> lines) {
    std::string info = path + ".info";
    if (!run("tiffinfo '" + path + "' >'" + info + "'")) return testing::AssertionFailure() << "tiffinfo failed";
    Bytes text = read_bytes(info);
    std::string s(text.begin(), text.end());
    bool profiled = false;
    for (const char* line : lines) {
        if (s.find(line) == std::string::npos) return testing::AssertionFailure() << "no \"" << line << "\" in:\n" << s;
        profiled = profiled || line == PROFILED;
    }
    if (!profiled && s.find("ICC Profile") != std::string::npos)
        return testing::AssertionFailure() << "a profile where none should be, in:\n" << s;
    return testing::AssertionSuccess();
}

// tificc's conversion of the file to 8-bit sRGB (ImageMagick reads it back), CMYK_PROFILE taken
// where the file has no profile of its own. The white point and primaries ImageMagick writes
// would make tificc build an RGB profile of them: a copy without them goes in.
Image tificc_reference(const std::string& name) {
    if (!run("cp " + name + " tificc_in.tif && tiffset -u 318 tificc_in.tif && tiffset -u 319 tificc_in.tif && "
             "tificc -t0 -w8 -i" + CMYK_PROFILE + " tificc_in.tif tificc_out.tif"))
        return {};
    return read_picture(work_path("tificc_out.tif"));
}

constexpr uint32_t WIDTH = 37, HEIGHT = 23;

// The files this test writes itself, each beside its twin for tificc where it needs one: the
// same inks, interleaved, without alpha (tificc writes broken files from planes).
void write_own_files() {
    Bytes profile = read_bytes(CMYK_PROFILE);
    std::vector<uint16_t> inks = random_samples(WIDTH, HEIGHT, 4, 0), with_alpha = random_samples(WIDTH, HEIGHT, 5, 0);
    // Associated alpha of at least a half: below, the inks' 8 bits leave too few steps.
    std::vector<uint16_t> half_alpha = random_samples(WIDTH, HEIGHT, 5, 32768);
    const uint16_t UNASSOCIATED = 2, ASSOCIATED = 1;
    const struct {
        const char* name;
        CmykTiff tiff;
    } files[] = {
        {"planes16p.tif", {WIDTH, HEIGHT, 16, true, 5, false, false, inks, {}, profile, 1}},
        {"planes16p_tiles.tif", {WIDTH, HEIGHT, 16, true, 16, true, true, inks, {}, profile, 1}},
        {"planes16p_twin.tif", {WIDTH, HEIGHT, 16, false, 5, false, false, inks, {}, profile, 1}},
        {"planes16_tiles.tif", {WIDTH, HEIGHT, 16, true, 16, true, false, inks, {}, {}, 0}},
        {"planes16_twin.tif", {WIDTH, HEIGHT, 16, false, 5, false, false, inks, {}, {}, 0}},
        {"planes16a.tif", {WIDTH, HEIGHT, 16, true, 7, false, true, with_alpha, {UNASSOCIATED}, profile, 1}},
        {"planes16a_twin.tif", {WIDTH, HEIGHT, 16, false, 7, false, false, without_alpha(with_alpha), {}, profile, 1}},
        {"assoc16.tif", {WIDTH, HEIGHT, 16, false, 4, false, false, premultiplied_inks(half_alpha), {ASSOCIATED}, profile, 1}},
        {"assoc16_twin.tif", {WIDTH, HEIGHT, 16, false, 4, false, false, without_alpha(half_alpha), {}, profile, 1}},
    };
    for (const auto& f : files) write_bytes(work_path(f.name), cmyk_tiff_file(f.tiff));
}

TEST(SystemTiffCmyk, ConvertedByTheirProfileOrTheDefaultOneAsTificc) {
    if (!have_tool("tificc") || !have_tool("tiffinfo")) GTEST_SKIP() << "no tificc/tiffinfo";
    ASSERT_FALSE(read_bytes(CMYK_PROFILE).empty()) << CMYK_PROFILE;
    write_png(work_path("src.png"), pattern_image(WIDTH, HEIGHT, false));
    write_png(work_path("srca.png"), pattern_image(WIDTH, HEIGHT, true));
    write_own_files();
    const std::string im = "convert src.png -alpha off -colorspace CMYK ", ima = "convert srca.png -colorspace CMYK ";
    const std::string p = std::string(" -profile ") + CMYK_PROFILE + " ";
    // How the reference is made: tificc of c.tif; of its twin c_twin.tif (the same inks,
    // interleaved, opaque) with the alpha of c.tif as ImageMagick reads it; or of c.tif, turned
    // upright by ImageMagick as its orientation tag says. The references work from the full 16
    // bits, the reader from inks rounded to 8: a step apart, three where 8-bit inks are divided
    // by associated alpha.
    enum Reference { TIFICC, TIFICC_TWIN, TIFICC_UPRIGHT };
    const char* const OPAQUE = "Samples/Pixel: 4";
    const struct {
        const char* name;
        std::string make;  // writes c.tif (and c_twin.tif)
        std::initializer_list<const char*> shows;
        Reference reference;
        int tolerance;
    } cases[] = {
        {"16-bit, interleaved, LZW strips, as ImageMagick writes",
         im + "-depth 16 -compress lzw -define tiff:rows-per-strip=8" + p + "c.tif",
         {"Bits/Sample: 16", OPAQUE, "Compression Scheme: LZW", "single image plane", "Rows/Strip: 8", "InkSet: 1", PROFILED},
         TIFICC, 1},
        {"16-bit, interleaved, deflate tiles", im + "-depth 16 -compress zip -define tiff:tile-geometry=16x16" + p + "c.tif",
         {"Bits/Sample: 16", OPAQUE, "AdobeDeflate", "Tile Width: 16 Tile Length: 16", "single image plane", PROFILED}, TIFICC, 1},
        {"16-bit, big-endian, uncompressed", im + "-depth 16 -compress none -define tiff:endian=msb" + p + "c.tif",
         {"Bits/Sample: 16", OPAQUE, "Compression Scheme: None", PROFILED}, TIFICC, 1},
        {"8-bit, interleaved, LZW strips", im + "-depth 8 -compress lzw" + p + "c.tif",
         {"Bits/Sample: 8", OPAQUE, "Compression Scheme: LZW", "single image plane", PROFILED}, TIFICC, 1},
        {"8-bit, planes, deflate tiles",
         im + "-depth 8 -compress none" + p + "c_twin.tif && tiffcp -p separate -c zip -t -w 16 -l 16 c_twin.tif c.tif",
         {"Bits/Sample: 8", OPAQUE, "AdobeDeflate", "Tile Width: 16", "separate image planes", PROFILED}, TIFICC_TWIN, 1},
        {"16-bit, planes, LZW strips", "tiffcp -c lzw planes16p.tif c.tif && cp planes16p_twin.tif c_twin.tif",
         {"Bits/Sample: 16", "Compression Scheme: LZW", "separate image planes", "Rows/Strip: 5", PROFILED},
         TIFICC_TWIN, 1},
        {"16-bit, planes, deflate tiles", "cp planes16p_tiles.tif c.tif && cp planes16p_twin.tif c_twin.tif",
         {"Bits/Sample: 16", "AdobeDeflate", "Tile Width: 16", "separate image planes", PROFILED}, TIFICC_TWIN, 1},
        {"16-bit with alpha, interleaved, deflate",
         ima + "-depth 16 -compress zip" + p + "c.tif && convert c.tif -alpha off -compress zip c_twin.tif",
         {"Bits/Sample: 16", "AdobeDeflate", "Extra Samples: 1<unassoc-alpha>", "Samples/Pixel: 5", PROFILED},
         TIFICC_TWIN, 1},
        {"16-bit with alpha, planes, deflate strips", "cp planes16a.tif c.tif && cp planes16a_twin.tif c_twin.tif",
         {"Bits/Sample: 16", "AdobeDeflate", "separate image planes", "Extra Samples: 1<unassoc-alpha>", PROFILED},
         TIFICC_TWIN, 1},
        {"16-bit with associated alpha", "cp assoc16.tif c.tif && cp assoc16_twin.tif c_twin.tif",
         {"Bits/Sample: 16", "Extra Samples: 1<assoc-alpha>", PROFILED}, TIFICC_TWIN, 3},
        {"16-bit, LZW, no profile", im + "-depth 16 -compress lzw c.tif",
         {"Bits/Sample: 16", OPAQUE, "Compression Scheme: LZW", "InkSet: 1"}, TIFICC, 1},
        {"8-bit, as ImageMagick writes by default, no profile", im + "c.tif",
         {"Bits/Sample: 8", OPAQUE, "single image plane", "InkSet: 1"}, TIFICC, 1},
        {"16-bit, planes, uncompressed tiles, no profile, no InkSet tag",
         "cp planes16_tiles.tif c.tif && cp planes16_twin.tif c_twin.tif",
         {"Bits/Sample: 16", "Compression Scheme: None", "Tile Width: 16", "separate image planes"}, TIFICC_TWIN, 1},
        {"16-bit with alpha, no profile",
         ima + "-depth 16 -compress lzw c.tif && convert c.tif -alpha off -compress lzw c_twin.tif",
         {"Bits/Sample: 16", "Extra Samples: 1<unassoc-alpha>"}, TIFICC_TWIN, 1},
        {"16-bit, turned by its orientation tag, no profile", im + "-depth 16 -compress lzw c.tif && tiffset -s 274 6 c.tif",
         {"Bits/Sample: 16", OPAQUE, "Orientation: row 0 rhs, col 0 top"}, TIFICC_UPRIGHT, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run("rm -f c.tif c_twin.tif && " + c.make));
        ASSERT_TRUE(tiff_shows(work_path("c.tif"), c.shows));
        Bytes file = read_bytes(work_path("c.tif"));
        bool big_endian = c.make.find("endian=msb") != std::string::npos;
        ASSERT_EQ(file[0], big_endian ? 'M' : 'I');
        Image want = tificc_reference(c.reference == TIFICC_TWIN ? "c_twin.tif" : "c.tif");
        ASSERT_NE(want.width, 0u) << "tificc gave nothing";
        if (c.reference == TIFICC_TWIN) {
            Image alpha = read_picture(work_path("c.tif"));
            ASSERT_EQ(alpha.rgba.size(), want.rgba.size());
            for (size_t i = 3; i < want.rgba.size(); i += 4) want.rgba[i] = alpha.rgba[i];
        } else if (c.reference == TIFICC_UPRIGHT) {
            ASSERT_TRUE(run("convert tificc_out.tif -auto-orient upright.png"));
            want = read_picture(work_path("upright.png"));
        }
        DecodeResult r = sys_decode("tif", file);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(r.problem, "");
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_TRUE(pictures_near(r.frames[0], r.width, r.height, want, c.tolerance));
    }
}

// Rows first to last - 1 of a width-wide R, G, B, A picture.
Bytes rows_of(const Bytes& picture, uint32_t width, uint32_t first, uint32_t last) {
    return Bytes(picture.begin() + (long)first * width * 4, picture.begin() + (long)last * width * 4);
}

// Hostile layouts of a 16-bit interleaved file in four uncompressed strips of 6, 6, 6 and 5
// rows: a strip shorter than its rows shows the rows it holds and the rest without ink, a byte
// count past the end loses that strip only, and what cannot be read or held fails cleanly.
// (Byte counts that differ among the first strips the library replaces by its own estimate.)
TEST(SystemTiffCmyk, HostileLayoutsFailCleanly) {
    std::vector<uint16_t> inks = random_samples(WIDTH, HEIGHT, 4, 0);
    Bytes strips = cmyk_tiff_file({WIDTH, HEIGHT, 16, false, 6, false, false, inks, {}, {}, 1});
    Bytes tiles = cmyk_tiff_file({WIDTH, HEIGHT, 16, false, 16, true, false, inks, {}, {}, 1});
    write_bytes(work_path("hostile.tif"), strips);
    Image want = tificc_reference("hostile.tif");
    ASSERT_EQ(want.width, WIDTH);
    const uint32_t ROW_BYTES = WIDTH * 4 * 2;
    const uint16_t WIDE = 256, LONG = 257, STRIP_OFFSETS = 273, STRIP_BYTE_COUNTS = 279, TILE_WIDTH = 322,
                   TILE_LENGTH = 323, INKSET = 332;
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::array<uint32_t, 3>> entries;  // tag, index, value
        int32_t code;
        uint32_t good_rows, blank_from, blank_to;  // rows 0 to good_rows - 1 as the reference, then rows without ink
    } cases[] = {
        {"the last strip holds two of its five rows", strips, {{STRIP_BYTE_COUNTS, 3, 2 * ROW_BYTES}}, 0, 20, 20, 23},
        {"the last strip's byte count runs past the end", strips, {{STRIP_BYTE_COUNTS, 3, 0x7FFFFFF0}}, 0, 18, 0, 0},
        {"every strip past the end", strips,
         {{STRIP_OFFSETS, 0, 1u << 30}, {STRIP_OFFSETS, 1, 1u << 30}, {STRIP_OFFSETS, 2, 1u << 30}, {STRIP_OFFSETS, 3, 1u << 30}},
         106, 0, 0, 0},
        {"a picture of 100000 x 100000", strips, {{WIDE, 0, 100000}, {LONG, 0, 100000}}, 206, 0, 0, 0},
        {"a tile of 32768 x 32768", tiles, {{TILE_WIDTH, 0, 32768}, {TILE_LENGTH, 0, 32768}}, 206, 0, 0, 0},
        {"InkSet not CMYK: the RGBA interface's refusal", strips, {{INKSET, 0, 2}}, PLUGIN_DECLINED, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        for (const auto& e : c.entries) set_entry(&file, (uint16_t)e[0], e[1], e[2]);
        DecodeResult r = sys_decode("tif", file);
        ASSERT_EQ(r.code, c.code);
        EXPECT_EQ(r.problem, "");
        if (c.code != 0) continue;
        ASSERT_EQ(r.frames.size(), 1u);
        ASSERT_EQ(r.width, WIDTH);
        EXPECT_TRUE(pixels_near(rows_of(r.frames[0], WIDTH, 0, c.good_rows),
                                Image{WIDTH, c.good_rows, rows_of(want.rgba, WIDTH, 0, c.good_rows)}, 1));
        Bytes blank = rows_of(r.frames[0], WIDTH, c.blank_from, c.blank_to);
        EXPECT_EQ(blank, Bytes(blank.size(), 255)) << "the rows never read show no ink";
    }
}

}  // namespace
