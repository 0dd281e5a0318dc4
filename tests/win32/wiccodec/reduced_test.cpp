// The reduced decode: the choice among the scaled sizes a JPEG decoder offers, and what the
// exported entry gives. Wine's JPEG decoder has no scaled decode (no IWICBitmapSourceTransform),
// so there the entry declines, leaving nothing behind, and the host decodes the whole picture;
// where the system has one, the picture must be a reduction that reaches the box in one direction.
#include "wic_test.h"
#include "wiccodec.h"

namespace {

TEST(WicReduced, TheSmallestOfferedSizeThatReachesTheBoxIsChosen) {
    const WicSize full = {4000, 3000};
    const WicSize scales[] = {{2000, 1500}, {1000, 750}, {500, 375}};
    struct Row {
        const char* what;
        int64_t box_width, box_height;
        std::vector<WicSize> offered;
        WicSize chosen;
    } rows[] = {
        {"a small box takes the smallest", 100, 100, {scales, scales + 3}, {500, 375}},
        {"between two scales", 900, 700, {scales, scales + 3}, {1000, 750}},
        {"exactly a scale", 2000, 1500, {scales, scales + 3}, {2000, 1500}},
        {"the height alone reaches the box", 5000, 751, {scales, scales + 3}, {2000, 1500}},
        {"the width alone reaches the box", 999, 4000, {scales, scales + 3}, {1000, 750}},
        {"nothing smaller reaches it", 3000, 2000, {scales, scales + 3}, full},
        {"the offers in another order", 900, 700, {scales[2], scales[0], scales[1]}, {1000, 750}},
        {"an offer as large as the picture is none", 1, 1, {full}, full},
        {"an offer larger than the picture is ignored", 1, 1, {{8000, 6000}}, full},
        {"an empty offer is ignored", 0, 0, {{0, 0}, {500, 375}}, {500, 375}},
        {"no offers", 1, 1, {}, full},
    };
    for (const Row& row : rows) {
        WicSize got = wic_choose_reduction(full, row.box_width, row.box_height, row.offered.data(), (int)row.offered.size());
        EXPECT_EQ(got.width, row.chosen.width) << row.what;
        EXPECT_EQ(got.height, row.chosen.height) << row.what;
    }
}

TEST(WicReduced, AJpegIsReducedOrDeclinedWhereTheDecoderCannotScale) {
    ReducedResult result;
    std::string printed = printed_by([&] { result = wic_decode_reduced("jpg", fixture("large.jpg"), 300, 200); });
    EXPECT_EQ(result.picture.problem, "");
    if (result.code == PLUGIN_DECLINED) {
        // Said once per process, and only here: this is the first reduced JPEG of the run.
        EXPECT_NE(printed.find("no scaled decode"), std::string::npos) << printed;
        EXPECT_EQ(host_counters.blocks_taken, 0);
        return;
    }
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(result.full_width, 2048);
    EXPECT_EQ(result.full_height, 1536);
    EXPECT_TRUE(result.picture.width >= 300 || result.picture.height >= 200);
    EXPECT_LT(result.picture.width, 2048);
}

TEST(WicReduced, OtherFormatsOfferNoReduction) {
    for (const char* file : {"pages.tif", "disposals.gif", "rle8.bmp"}) {
        ReducedResult result = wic_decode_reduced("tif", fixture(file), 4, 4);
        EXPECT_EQ(result.code, PLUGIN_DECLINED) << file;
        EXPECT_EQ(result.picture.problem, "") << file;
    }
}

}  // namespace
