// The loader's vector re-render through the real host and the recording stand-in: an SVG opened
// with open_file is converted once without a density, and each later zoom other than 1 asks the
// converter for a rendering at that zoom's density; zoom 1 asks nothing.
#include <filesystem>

#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "convert_test.h"
#include "folder_test_support.h"

namespace {

TEST_F(StandinTest, LoaderAsksForARenderingAtEachZoomOtherThanOne) {
    std::string folder = work + "/pictures";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(write_bytes(folder + "/shape.svg", {'<', 's', 'v', 'g', '/', '>'}));
    LogCapture log;
    open_shown(str_of(folder), STR("shape.svg"));
    loader_settle();
    FileEntry* e = shown();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->state, FILE_LOADED) << log.text;
    EXPECT_TRUE(e->flags & FILE_VECTOR);
    std::vector<std::string> want = {expected_call("magick", 0, "svg")};
    EXPECT_EQ(calls(), want);

    for (double zoom : {2.0, 4.0, 1.0, 0.5}) {
        zoom_current(zoom);
        loader_settle();
        if (zoom != 1.0) {
            want.push_back(expected_call("magick", (int)(zoom * 96 + 0.5), "svg"));
            EXPECT_EQ(frame_scaled_for(&e->frame), zoom);
            EXPECT_EQ(e->frame.scaled.width, 7) << "the stand-in's picture whatever the density";
        }
        EXPECT_EQ(calls(), want) << "after zoom " << zoom;
    }
    EXPECT_EQ(failure_lines(log.text), "");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
