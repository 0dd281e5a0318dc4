// The loader thread's scaled pictures: raster reductions, vector re-renders through the test
// plug-ins, and the scaled half of the memory budget, all through open_file and zoom changes.
#include <gtest/gtest.h>
#include "catalogue/catalogue.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/navigation.h"
#include "catalogue/scale_filters.h"
#include "folder_test_support.h"

namespace {

// Opens a folder holding just the one file, and waits for its listing.
FileEntry* open_alone(const std::string& folder_name, const std::string& file, const std::vector<u8>& bytes) {
    // The folder is fresh, so the file has no neighbours to be decoded ahead, and the counts the
    // tests compare come from this file alone. open_shown returns once the decoder has settled;
    // loader_settle then waits out the listing.
    std::string folder = fresh_folder(folder_name);
    write_file(folder + "/" + file, bytes);
    open_shown(str_of(folder), str_of(file));
    loader_settle();
    return shown();
}

// current_file at zoom, once the loader is done with it.
Frame* at_zoom(f64 zoom) {
    // Telling the loader comes before waiting for it: the scaled picture is made on the loader
    // thread, and the frame is read only once that work is done. The pointer leads into the shown
    // entry, so later calls for the same file return the same frame.
    zoom_current(zoom);
    loader_settle();
    return &shown()->frame;
}

// Swaps bytes 0 and 2 of each pixel, turning the R, G, B, A test pixels into the B, G, R, A order
// the catalogue's bitmaps hold.
std::vector<u8> bgra(std::vector<u8> rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return rgba;
}

// Copies by width and height rather than by size, because the block can be larger than the picture
// in it: 262144 bytes for the 160000 of a 200 x 200 reduction.
std::vector<u8> pixels_of(const Bitmap& b) { return std::vector<u8>(b.pixels, b.pixels + 4 * b.width * b.height); }

TEST(Loader, ReducesRasterPicturesBelowZoomOne) {
    FileEntry* e = open_alone("raster", "big.png", png_bytes(300, 300, 4));
    ASSERT_EQ(e->state, FILE_LOADED);
    std::vector<u8> full = bgra(png_pixels(300, 300, 4));
    ASSERT_EQ(pixels_of(e->frame.full), full);

    // Cleared after the open, so that the bit checked below has to come from the reduction.
    hooks_seen.redraw = 0;
    Frame* f = at_zoom(2.0 / 3.0);
    EXPECT_EQ(frame_scaled_for(f), 2.0 / 3.0);
    ASSERT_EQ(f->scaled.width, 200);
    ASSERT_EQ(f->scaled.height, 200);
    // 4 x 200 x 200 is 160000; 131072 falls short of it, so 262144 is the next power of two.
    EXPECT_EQ(f->scaled.size, 262144) << "a power of two at or above 4 x 200 x 200";
    std::vector<u8> expected(4 * 200 * 200);
    // Running the same filter on the full pixels checks which filter the loader picks and what it
    // reads, not the filter's own arithmetic.
    scale_two_thirds_filter(full.data(), 300, 300, expected.data(), 200, 200);
    EXPECT_EQ(pixels_of(f->scaled), expected);
    EXPECT_TRUE(hooks_seen.redraw.load() & 2);
    expect_totals_match();

    u8* block = f->scaled.pixels;
    f = at_zoom(0.25);
    EXPECT_EQ(frame_scaled_for(f), 0.25);
    ASSERT_EQ(f->scaled.width, 75);
    EXPECT_EQ(f->scaled.pixels, block) << "the block is reused";
    EXPECT_EQ(f->scaled.size, 262144);
    // 75 x 75 needs only 22500 bytes, so the block still fits. The expectation starts from the
    // full picture again: reducing the earlier 200 x 200 one would give other pixels.
    expected.assign(4 * 75 * 75, 0);
    scale_box_filter(full.data(), 300, 300, expected.data(), 75, 75, 4);
    EXPECT_EQ(pixels_of(f->scaled), expected);

    // At 1 and above the full picture serves; the old reduction stays, made for 1/4.
    for (f64 zoom : {1.0, 2.0}) {
        f = at_zoom(zoom);
        EXPECT_EQ(frame_scaled_for(f), 0.25) << zoom;
        EXPECT_EQ(f->scaled.width, 75) << zoom;
    }
    expect_totals_match();
}

TEST(Loader, ShortLastBlocksAtAQuarter) {
    FileEntry* e = open_alone("ten", "ten.png", png_bytes(10, 10, 6));
    ASSERT_EQ(e->state, FILE_LOADED);
    Frame* f = at_zoom(0.25);
    // 10 / 4 is rounded up: the blocks start at 0, 4 and 8, and the last is only two pixels wide.
    ASSERT_EQ(f->scaled.width, 3);
    ASSERT_EQ(f->scaled.height, 3);
    std::vector<u8> full = bgra(png_pixels(10, 10, 6));
    // The corner pixel averages the 2 x 2 block of columns and rows 8 and 9.
    for (int b = 0; b < 4; b++) {
        unsigned sum = 0;
        for (int y = 8; y < 10; y++)
            for (int x = 8; x < 10; x++) sum += full[(size_t)(4 * (y * 10 + x) + b)];
        // Pixel 8 is row 2, column 2 of the 3 x 3 result. The sum is divided by the 4 pixels
        // present, not by the 16 of a whole block.
        EXPECT_EQ(f->scaled.pixels[4 * 8 + b], sum / 4) << "byte " << b;
    }
}

TEST(Loader, NeverScalesAnimations) {
    FileEntry* e = open_alone("anim", "moving.tanim", {'a'});
    ASSERT_EQ(e->frame_count, 2);
    u64 scaled_before = scaled_count.load();
    at_zoom(0.5);
    EXPECT_EQ(e->frames[0].scaled.pixels, nullptr);
    EXPECT_EQ(e->frames[1].scaled.pixels, nullptr);
    EXPECT_EQ(e->frame.scaled.pixels, nullptr);
    EXPECT_EQ(scaled_count.load(), scaled_before);
}

TEST(Loader, RendersVectorFilesAtTheirZoomOnly) {
    FileEntry* e = open_alone("vector", "shape.tvec", {'s', 'v'});
    ASSERT_EQ(e->state, FILE_LOADED);
    ASSERT_TRUE(e->flags & FILE_VECTOR);
    ASSERT_EQ(e->width, 10);
    u8 decode_call = e->frame.full.pixels[2];  // the plug-in numbers its calls in red

    Frame* f = at_zoom(2.0);
    EXPECT_EQ(frame_scaled_for(f), 2.0);
    ASSERT_EQ(f->scaled.width, 20);
    ASSERT_EQ(f->scaled.height, 12);
    EXPECT_EQ(f->scaled.size, 4 * 20 * 12);
    // One more than the decode's number means exactly one render, although waiting for the loader
    // may wake it again at the same zoom.
    EXPECT_EQ(f->scaled.pixels[2], (u8)(decode_call + 1));
    EXPECT_EQ(f->scaled.pixels[0], 0x33) << "red and blue swapped";

    f = at_zoom(1.0);
    EXPECT_EQ(frame_scaled_for(f), 2.0) << "nothing is rendered at 1";
    f = at_zoom(3.0);
    ASSERT_EQ(f->scaled.width, 30);
    EXPECT_EQ(f->scaled.pixels[2], (u8)(decode_call + 2)) << "the plug-in was not called at zoom 1";
    f = at_zoom(0.5);
    ASSERT_EQ(f->scaled.width, 5) << "below 1 a vector file is rendered too";
    // Renders at 2, 3 and 1/2 replaced one another, so a single scaled picture is counted.
    EXPECT_EQ(scaled_count.load(), 1u);
    expect_totals_match();
}

TEST(Loader, OnlyTheDecodingRegistrationMakesAFileVector) {
    // "tsvg" is registered without the vector flag first and with it at a lower priority.
    FileEntry* e = open_alone("shadow", "pic.tsvg", {'x'});
    ASSERT_EQ(e->state, FILE_LOADED);
    EXPECT_FALSE(e->flags & FILE_VECTOR);
    // Zoom 2 tells the two kinds apart: a vector file would get a 20 x 12 render here, a raster
    // file gets nothing.
    Frame* f = at_zoom(2.0);
    EXPECT_EQ(f->scaled.pixels, nullptr);
    EXPECT_EQ(frame_scaled_for(f), 0.0);
    f = at_zoom(0.5);
    EXPECT_EQ(f->scaled.width, 5) << "a raster reduction instead";
}

TEST(Loader, AFailedRenderLeavesNoScaledPicture) {
    // The plug-in fails on this text only at a scale other than 1, so the open succeeds and just
    // the re-render returns 7.
    FileEntry* e = open_alone("failing", "broken.tvec", {'f', 'a', 'i', 'l'});
    ASSERT_EQ(e->state, FILE_LOADED);
    s64 position = plugin_position_of("tvec");
    std::string line = "[plugin_render_vector_file:268] Plugin " + std::to_string(position) + ": Fail 7!\n";
    LogCapture log;
    Frame* f = at_zoom(2.0);
    // Every wake-up tries again (the test's own waiting wakes the loader too), each with its line.
    ASSERT_GE(log.text.size(), line.size());
    // Steps through the log one whole line at a time; a different message or a cut-off tail would
    // fail the comparison.
    for (size_t at = 0; at < log.text.size(); at += line.size()) EXPECT_EQ(log.text.substr(at, line.size()), line);
    EXPECT_EQ(frame_scaled_for(f), 0.0);
    EXPECT_EQ(f->scaled.pixels, nullptr);
    expect_totals_match();
}

TEST(Loader, ScaledBudgetReleasesTheOldestButNeverTheCurrentFile) {
    std::string folder = fresh_folder("budget");
    for (const char* name : {"p0.png", "p1.png", "p2.png", "p3.png"}) write_file(folder + "/" + name, png_bytes(8, 8, 3));
    open_shown(str_of(folder), STR("p0.png"));
    loader_settle();
    scaled_count_limit = 2;
    auto scaled_names = [] {
        std::vector<std::string> names;
        for (s64 i = 0; i < display_list.len; i++) {
            FileEntry* e = *array_at<FileEntry*>(display_list, i);
            if (e->frame.scaled.pixels) names.push_back(name_of(e));
        }
        return names;
    };
    // With room for two, p2's picture pushes out p0's and p3's pushes out p1's.
    std::vector<std::vector<std::string>> expected = {
        {"p0.png"}, {"p0.png", "p1.png"}, {"p1.png", "p2.png"}, {"p2.png", "p3.png"}};
    for (s64 i = 0; i < 4; i++) {
        switch_shown(i);
        // Set by hand to 1000, 2000, 3000 and 4000, so that which picture is oldest does not hang
        // on how fast the test runs.
        total_ms.store(1000 * (i + 1));
        at_zoom(0.5);
        EXPECT_EQ(scaled_names(), expected[(size_t)i]) << "after p" << i;
    }
    // With no room at all, everything but the current file's picture goes.
    scaled_count_limit = 0;
    // The new zoom gives the loader work, and with it a reason to apply the limit of 0.
    at_zoom(0.25);
    EXPECT_EQ(scaled_names(), std::vector<std::string>{"p3.png"});
    EXPECT_EQ(frame_scaled_for(&shown()->frame), 0.25);
    // The limit is a global that later tests share, so it is put back; the checks above are
    // EXPECTs, which let the test run on to this line.
    scaled_count_limit = SCALED_COUNT_LIMIT;
    expect_totals_match();
}

}  // namespace
