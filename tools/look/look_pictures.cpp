// Pictures of the viewer's drawing to look at, not to test: both bars with the pointer over the
// timeline, and a pass over an animated test card (translucent ring over a colour sweep, the
// readout under the pointer), each at 100 % and 150 %. Drawn by the viewer's own code into a
// backbuffer in memory and written as PNG files:
//   look_pictures OUTPUT_FOLDER FONT_FILE        (scripts/look runs it)
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "catalogue/catalogue_start.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "foundation/os.h"
#include "stb_image_write.h"
#include "viewer/animation.h"
#include "viewer/bars.h"
#include "viewer/text.h"
#include "viewer/view_state.h"
#include "viewer/view_update.h"

namespace {

// Draws two fixed scenes with the viewer's own drawing code, each at two DPI settings, and saves
// the backbuffers. A scene fills Picture buffers, describes them as frames of a FileEntry that
// only borrows their pixels, and makes a Window, which resets the global input to its size and
// DPI. Then show makes the entry the current file and lays out the view, so the Window has to
// exist before it. All of this goes through the viewer's global state, so scenes run one after
// another, and main sets up the catalogue, arena and font first.
struct Picture {
    s64 width, height;
    std::vector<u32> pixels;  // 0xAARRGGBB
    // The Bitmap points into the vector, so the Picture has to outlive it and keep its size. The
    // last value is the byte count, 4800 for 40 x 30.
    Bitmap bitmap() { return Bitmap{width, height, (u8*)pixels.data(), width * height * 4}; }
};

// The library may hand over its output in several pieces; adding each at the end of the vector in
// context keeps them in order.
void append(void* context, void* data, int size) {
    std::vector<u8>* out = (std::vector<u8>*)context;
    out->insert(out->end(), (u8*)data, (u8*)data + size);
}

// Turns 0xAARRGGBB words into R, G, B, A bytes: 0xFF336699 becomes 33 66 99 FF. Alpha is written
// as 255 whatever the backbuffer holds, so the PNG is opaque. The folder must exist, since fopen
// does not create it.
bool write_png(const std::string& path, const DrawTarget& target) {
    std::vector<u8> rgba((size_t)(target.width * target.height * 4));
    for (s64 i = 0; i < target.width * target.height; ++i) {
        u32 p = target.pixels[i];
        rgba[(size_t)(4 * i)] = (u8)(p >> 16);
        rgba[(size_t)(4 * i + 1)] = (u8)(p >> 8);
        rgba[(size_t)(4 * i + 2)] = (u8)p;
        rgba[(size_t)(4 * i + 3)] = 255;
    }
    std::vector<u8> png;
    stbi_write_png_to_func(append, &png, (int)target.width, (int)target.height, 4, rgba.data(), (int)target.width * 4);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands first so that the file is closed even after a short write; its own result
    // counts because buffered bytes may only reach the disk here.
    return fclose(f) == 0 && ok;
}

// The window the view draws into: its size, DPI, and the backbuffer.
struct Window {
    std::vector<u32> pixels;
    DrawTarget target;
    // target points into this object's own vector, so a copy of a Window would still draw into the
    // first one's pixels. Spots that nothing draws on keep the fill colour 0xFF010203.
    Window(s64 w, s64 h, s32 dpi) : pixels((size_t)(w * h), 0xFF010203), target{w, h, nullptr} {
        target.pixels = pixels.data();
        // Replaces the whole input, so a pointer position set by an earlier scene does not carry
        // over.
        view_input = VIEW_INPUT_NONE;
        view_input.client_w = w;
        view_input.client_h = h;
        view_input.dpi_percent = dpi;
    }
};

// The globals keep pointers to the entry and to list, hence the static array and the need for the
// caller's entry to live as long as the drawing goes on. The view state is reset before the
// animation start and the layout, as a later reset would wipe what they store in it.
void show(FileEntry* file) {
    static FileEntry* list[1];
    list[0] = file;
    display_list = Array{1, list, 1};
    list_ready.store(true);
    current_index.store(0);
    current_file.store(file);
    view_state = VIEW_STATE_INITIAL;
    animation_start_file(file);
    layout_view(file);
}

void pointer_at(s64 x, s64 y) {
    view_input.pointer_known = true;
    view_input.pointer_x = x;
    view_input.pointer_y = y;
}

// The entry borrows the frames and their pixels. The view is centred on the picture at zoom 1, so
// 320 x 200 gives the centre 160, 100, and total_delay is the sum of the frame delays.
FileEntry animation_of(std::vector<Frame>& frames, Picture& first, const char* name) {
    FileEntry e = {};
    e.state = FILE_LOADED;
    e.width = first.width;
    e.height = first.height;
    e.name = str_from(name);
    e.view_center[0] = (f32)(first.width / 2);
    e.view_center[1] = (f32)(first.height / 2);
    e.zoom = 1.0;
    e.frame_count = (s64)frames.size();
    e.frames = frames.data();
    for (const Frame& f : frames) e.total_delay += (u32)f.delay;
    return e;
}

// 17 May 2024, 13:45:07, fixed so that the pictures do not change from run to run. Each cast comes
// before its shift, so the shift is done in the width of PackedTime.
PackedTime a_day_in_may() {
    return (PackedTime)2024 << PACKED_YEAR_SHIFT | (PackedTime)5 << PACKED_MONTH_SHIFT |
           (PackedTime)17 << PACKED_DAY_SHIFT | (PackedTime)13 << PACKED_HOUR_SHIFT |
           (PackedTime)45 << PACKED_MINUTE_SHIFT | (PackedTime)7 << PACKED_SECOND_SHIFT;
}

Arena text_arena;

// Draws the bars twice: once to find from the pixels where the timeline's track begins, then again
// with the pointer placed relative to it.
void bars_with_the_pointer_on_the_timeline(const std::string& folder, s32 dpi, s64 w) {
    Picture solid[3] = {{40, 30, std::vector<u32>(1200, 0xFF336699)},
                        {40, 30, std::vector<u32>(1200, 0xFF996633)},
                        {40, 30, std::vector<u32>(1200, 0xFF669933)}};
    const s64 delays[] = {100000, 300000, 100000, 200000, 100000, 100000, 400000};
    std::vector<Frame> frames(std::size(delays));
    for (size_t k = 0; k < frames.size(); ++k) {
        frames[k].delay = delays[k];
        // Three pictures serve seven frames, so frames 0, 3 and 6 share the same pixels.
        frames[k].full = solid[k % 3].bitmap();
    }
    FileEntry anim = animation_of(frames, solid[0], "walk cycle.png");
    anim.file_size = 1234567;
    anim.modified = a_day_in_may();
    Window window(w, 400, dpi);
    show(&anim);
    // The playback position is set by hand, as no view_update runs here: 120000 lies inside frame
    // 3, whose delay is 200000.
    view_state.current_frame = 3;
    view_state.frame_time_us = 120000;
    view_state.speed = 1.5;
    BarSizes s = bar_sizes(dpi);
    // The pointer over the timeline's second segment, a little in.
    s64 bar_y = view_state.frame_bar.y, track_x = 0;
    redraw_flags = REDRAW_FRAME_BAR;
    draw_bars(&window.target, &anim, &anim, &text_arena);
    // Goes along one pixel row near the top of the frame bar and takes the first pixel in the
    // border colour as the track's left edge. Without a match track_x stays 0.
    for (s64 x = 0; x < w; ++x)
        if (window.pixels[(size_t)((bar_y + s.pad + s.gap6) * w + x)] == TRACK_BORDER_COLOR) {
            track_x = x;
            break;
        }
    // The distance grows with the DPI: 80 pixels at 100 %, 120 at 150 %.
    pointer_at(track_x + 80 * dpi / 100, bar_y + s.pad + s.row / 2);
    redraw_flags = REDRAW_INFO_BAR | REDRAW_FRAME_BAR;
    draw_bars(&window.target, &anim, &anim, &text_arena);
    write_png(folder + "/bars_hover_" + std::to_string(dpi) + ".png", window.target);
}

void a_pass_over_the_test_card(const std::string& folder, s32 dpi, s64 w, s64 h) {
    std::vector<Picture> pictures;
    for (int k = 0; k < 3; ++k) {
        Picture p = {320, 200, std::vector<u32>(320 * 200)};
        for (s64 y = 0; y < 200; ++y)
            for (s64 x = 0; x < 320; ++x) {
                // The ring's centre moves 50 pixels to the right with each frame: x is 110, 160,
                // then 210, at y 100.
                f64 dx = (f64)x - 110 - 50 * k, dy = (f64)y - 100, r = sqrt(dx * dx + dy * dy);
                // Fully transparent inside radius 25, rising evenly to opaque at 70: r = 47.5
                // gives alpha 127.
                u32 alpha = r < 25 ? 0 : r < 70 ? (u32)(255 * (r - 25) / 45) : 255;
                // Dividing by 319 and 199, the last column and row, lets both ramps reach exactly
                // 255.
                u32 red = (u32)(x * 255 / 319), green = (u32)(y * 255 / 199), blue = 160;
                p.pixels[(size_t)(y * 320 + x)] = alpha << 24 | red << 16 | green << 8 | blue;
            }
        pictures.push_back(std::move(p));
    }
    std::vector<Frame> frames(3);
    for (int k = 0; k < 3; ++k) {
        frames[(size_t)k].delay = (k + 1) * 100000;
        frames[(size_t)k].full = pictures[(size_t)k].bitmap();
    }
    // The escapes are the two UTF-8 bytes of an accented e, so the name also shows text beyond
    // ASCII.
    FileEntry card = animation_of(frames, pictures[0], "test card \xC3\xA9t\xC3\xA9.png");
    card.file_size = 2073600;
    card.modified = a_day_in_may();
    Window window(w, h, dpi);
    show(&card);
    view_update(&window.target, &text_arena, 0);
    // Frame 0 lasts 100000, so this step ends 50000 into frame 1.
    view_update(&window.target, &text_arena, 150000);  // into frame 1
    const Rect& content = view_state.content;
    pointer_at(content.x + content.w / 2 + 60, content.y + content.h / 2 + 40);
    // Added with |= so that redraws already asked for are kept. The pointer was set directly in
    // view_input, so the info bar is requested by hand; the update that follows passes no time and
    // stays on the same frame.
    redraw_flags |= REDRAW_INFO_BAR;
    view_update(&window.target, &text_arena, 0);
    write_png(folder + "/view_" + std::to_string(dpi) + ".png", window.target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: look_pictures OUTPUT_FOLDER FONT_FILE\n");
        return 2;
    }
    os_init();
    catalogue_start(64ull << 20);  // the lock the view draws under
    arena_init(&text_arena, 1ull << 24, 1ull << 16);
    if (!text_font_load(str_from(argv[2]))) {
        fprintf(stderr, "look_pictures: no font at %s\n", argv[2]);
        return 1;
    }
    std::string folder = argv[1];
    bars_with_the_pointer_on_the_timeline(folder, 100, 1000);
    // Window widths grow with the DPI (1000 to 1500, and 800 x 500 to 1200 x 750 below), so the
    // pairs show the same layout at two scales.
    bars_with_the_pointer_on_the_timeline(folder, 150, 1500);
    a_pass_over_the_test_card(folder, 100, 800, 500);
    a_pass_over_the_test_card(folder, 150, 1200, 750);
    printf("look_pictures: bars_hover_100.png, bars_hover_150.png, view_100.png, view_150.png in %s\n", argv[1]);
    return 0;
}
