// The EXIF orientation: read from TIFF structures in both byte orders, from EXIF blocks with and
// without their header and from JPEG files, safely on cut and lying input; and the eight turns
// of a small picture against the upright pictures drawn out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "exif.h"
#include "foundation/arena.h"
#include "orient.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v, bool big) {
    if (big) b.insert(b.end(), {(uint8_t)(v >> 8), (uint8_t)v});
    else b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
}
void put32(Bytes& b, uint32_t v, bool big) {
    if (big) {
        put16(b, v >> 16, true);
        put16(b, v & 0xFFFF, true);
    } else {
        put16(b, v & 0xFFFF, false);
        put16(b, v >> 16, false);
    }
}

// A TIFF structure whose first directory holds one entry before the orientation (so that the
// reader must walk) and the orientation tag with the value and type given.
Bytes tiff(bool big, uint32_t orientation, uint32_t type = 3) {
    Bytes b = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    put32(b, 8, big);
    put16(b, 2, big);
    put16(b, 271, big);  // Make, ASCII, 4 bytes in place
    put16(b, 2, big);
    put32(b, 4, big);
    b.insert(b.end(), {'c', 'a', 'm', 0});
    put16(b, 274, big);
    put16(b, type, big);
    put32(b, 1, big);
    put16(b, orientation, big);
    put16(b, 0, big);
    put32(b, 0, big);  // no next directory
    return b;
}

Bytes exif_block(const Bytes& tiff_bytes) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), tiff_bytes.begin(), tiff_bytes.end());
    return b;
}

// A JPEG start with an APP0 segment, then the APP1 given, then the start of the image data.
Bytes jpeg(const Bytes& app1_body) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    b.insert(b.end(), {0xFF, 0xE1, (uint8_t)((app1_body.size() + 2) >> 8), (uint8_t)(app1_body.size() + 2)});
    b.insert(b.end(), app1_body.begin(), app1_body.end());
    b.insert(b.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
    return b;
}

TEST(ExifOrientation, ReadFromTiffBlocksAndJpegFiles) {
    for (bool big : {false, true})
        for (uint32_t o = 1; o <= 8; o++) {
            Bytes t = tiff(big, o);
            EXPECT_EQ(exif_orientation_of_tiff(t.data(), t.size()), (int)o) << big;
            Bytes block = exif_block(t);
            EXPECT_EQ(exif_orientation_of_block(block.data(), block.size()), (int)o) << big;
            EXPECT_EQ(exif_orientation_of_block(t.data(), t.size()), (int)o) << "a block without the header";
            Bytes file = jpeg(block);
            EXPECT_EQ(exif_orientation_of_jpeg(file.data(), file.size()), (int)o) << big;
        }
}

TEST(ExifOrientation, AnythingDoubtfulIsUpright) {
    Bytes good = tiff(false, 6);
    struct Row {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"value 0", tiff(false, 0)},
        {"value 9", tiff(true, 9)},
        {"not a SHORT", tiff(false, 6, 4)},
        {"no TIFF header", Bytes(good.begin() + 2, good.end())},
        {"directory offset past the end", [&] { Bytes b = good; b[4] = 0xF0; return b; }()},
        {"the tag beyond the directory's count", [&] { Bytes b = good; b[8] = 1; return b; }()},
        {"empty", {}},
    };
    for (const Row& row : rows) EXPECT_EQ(exif_orientation_of_tiff(row.bytes.data(), row.bytes.size()), 1) << row.name;
    // Every cut of a good structure reads safely; the value is found once its entry is whole
    // (header 8, count 2, the first entry 12, the orientation entry 12).
    for (size_t cut = 0; cut < good.size(); cut++)
        EXPECT_EQ(exif_orientation_of_tiff(good.data(), cut), cut >= 34 ? 6 : 1) << cut;
    Bytes file = jpeg(exif_block(good));
    for (size_t cut = 0; cut + 6 < file.size(); cut++) {
        int o = exif_orientation_of_jpeg(file.data(), cut);
        EXPECT_TRUE(o == 1 || o == 6) << cut;
    }
    // An APP1 of another kind (XMP) is not EXIF; neither is an EXIF after the image data starts.
    Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 0};
    Bytes other = jpeg(xmp);
    EXPECT_EQ(exif_orientation_of_jpeg(other.data(), other.size()), 1);
    Bytes late = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2};
    Bytes block = exif_block(good);
    late.insert(late.end(), {0xFF, 0xE1, 0, (uint8_t)(block.size() + 2)});
    late.insert(late.end(), block.begin(), block.end());
    EXPECT_EQ(exif_orientation_of_jpeg(late.data(), late.size()), 1);
}

// The host table's two heap slots, for the turns that need a new block.
void* test_realloc(void* p, uint64_t size) { return mem_realloc(p, size); }
void test_free(void* p) { mem_free(p); }
const PluginApi TEST_API = {test_realloc, test_free, nullptr, nullptr, nullptr};

TEST(Orientation, EveryTurnOfAThreeByTwoPicture) {
    // Stored:  a b c
    //          d e f
    // Each row: the picture a viewer shows for the orientation, read row by row.
    struct Row {
        int orientation;
        int64_t w, h;
        const char* upright;
    } rows[] = {
        {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
        {5, 2, 3, "adbecf"}, {6, 2, 3, "daebfc"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "cfbead"},
        {0, 3, 2, "abcdef"}, {9, 3, 2, "abcdef"},
    };
    for (const Row& row : rows) {
        uint8_t* pixels = (uint8_t*)mem_realloc(nullptr, 6 * 4);
        for (int i = 0; i < 6; i++) {
            pixels[4 * i] = (uint8_t)('a' + i);
            pixels[4 * i + 1] = pixels[4 * i + 2] = 0;
            pixels[4 * i + 3] = 255;
        }
        int64_t w = 3, h = 2;
        ASSERT_TRUE(orient_pixels(&TEST_API, &pixels, &w, &h, row.orientation));
        EXPECT_EQ(w, row.w) << row.orientation;
        EXPECT_EQ(h, row.h) << row.orientation;
        std::string got;
        for (int i = 0; i < 6; i++) got += (char)pixels[4 * i];
        EXPECT_EQ(got, row.upright) << "orientation " << row.orientation;
        mem_free(pixels);
    }
}

TEST(Orientation, TurnsOfAPictureLargerThanATileAgreeWithTheRule) {
    const int64_t w = 131, h = 70;  // several tiles, with partial ones at both edges
    for (int o = 5; o <= 8; o++) {
        uint8_t* pixels = (uint8_t*)mem_realloc(nullptr, (uint64_t)(w * h * 4));
        uint32_t* words = (uint32_t*)pixels;
        for (int64_t i = 0; i < w * h; i++) words[i] = (uint32_t)i;
        int64_t ow = w, oh = h;
        ASSERT_TRUE(orient_pixels(&TEST_API, &pixels, &ow, &oh, o));
        ASSERT_EQ(ow, h);
        ASSERT_EQ(oh, w);
        words = (uint32_t*)pixels;
        // The corners, named: where the stored top-left pixel (0) goes for each turn.
        int64_t at_zero = o == 5 ? 0 : o == 6 ? ow - 1 : o == 7 ? ow * oh - 1 : (oh - 1) * ow;
        EXPECT_EQ(words[at_zero], 0u) << o;
        for (int64_t y = 0; y < oh; y++)
            for (int64_t x = 0; x < ow; x++) {
                int64_t sx, sy;
                orient_source_of(o, w, h, x, y, &sx, &sy);
                ASSERT_EQ(words[y * ow + x], (uint32_t)(sy * w + sx)) << o << " at " << x << "," << y;
            }
        mem_free(pixels);
    }
}

}  // namespace
