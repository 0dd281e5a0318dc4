// The load scenario: Page Down through a folder of 1 200 pictures of 3 megapixels each, every
// one decoded for real. The viewer must answer every key, and its memory budget must hold: at
// most 999 decoded files and 1 GiB of decoded pixels beyond the current file at any time (read
// from its own log of decodes and releases), and a resident set below both budgets plus a fixed
// margin. Meant for the optimised build (lane e2e-load); a sanitizer build decodes too slowly.
#include <X11/keysym.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>

#include "e2e_support.h"

namespace {

struct LoadScenario : Scenario {};

constexpr uint32_t WIDTH = 2000, HEIGHT = 1500;
constexpr int FILES = 1200;
constexpr uint64_t PICTURE_BYTES = (uint64_t)WIDTH * HEIGHT * 4;
constexpr uint64_t DECODED_BUDGET = 1ull << 30, SCALED_BUDGET = 512ull << 20;
// What the viewer holds beyond its two budgets: the code, the font and glyph atlases, the
// backbuffer, the committed scratch arena of the largest decode (two pictures' worth here), the
// file buffer being decoded, and the allocator's slack.
constexpr uint64_t MARGIN = 256ull << 20;

// A PNG of 8-bit R, G, B, A whose zlib stream is made of stored blocks: the file is as large as
// its pixels, and decoding it costs little beyond the copies the viewer makes of every picture.
Bytes stored_png(uint32_t width, uint32_t height) {
    Bytes raw;
    raw.reserve((size_t)(width * 4 + 1) * height);
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; x++)
            raw.insert(raw.end(), {(uint8_t)(x * 255 / width), (uint8_t)(y * 255 / height), (uint8_t)((x ^ y) & 0xFF), 255});
    }
    Bytes z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size();) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + n == raw.size();
        z.insert(z.end(), {(uint8_t)last, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8)});
        z.insert(z.end(), raw.begin() + (ptrdiff_t)at, raw.begin() + (ptrdiff_t)(at + n));
        at += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(&z, b << 16 | a);
    return png_file({ihdr_chunk(width, height), {"IDAT", z}, iend_chunk()});
}

// Peak and current resident set of a process, in bytes (0 when unreadable).
void resident_of(pid_t pid, uint64_t* peak, uint64_t* now) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    *peak = *now = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) *peak = (uint64_t)atoll(line.c_str() + 6) << 10;
        if (line.rfind("VmRSS:", 0) == 0) *now = (uint64_t)atoll(line.c_str() + 6) << 10;
    }
}

TEST_F(LoadScenario, PageDownThroughTwelveHundredLargePicturesKeepsTheBudget) {
    if (launch.windows) GTEST_SKIP() << "resident memory is read from /proc";
    Bytes png = stored_png(WIDTH, HEIGHT);
    ASSERT_TRUE(write_file(picture_path("p0000.png"), png.data(), png.size()));
    for (int i = 1; i < FILES; i++) {
        char name[32];
        snprintf(name, sizeof name, "p%04d.png", i);
        std::error_code ec;  // the same bytes under every name; each is decoded on its own
        std::filesystem::create_hard_link(picture_path("p0000.png"), picture_path(name), ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    ASSERT_TRUE(start({arg(picture_path("p0000.png"))}));
    ASSERT_TRUE(settle_folder());
    ASSERT_TRUE(viewer_wait_log(viewer, "Loading file p0000.png", 10000));
    const int bar_h = bar_sizes(100).info_h;
    Shot bar;
    ASSERT_TRUE(stable(20000));
    ASSERT_TRUE(capture_screen(server, box().x, box().y, box().w, bar_h, &bar));

    // Every key must change the info bar (its position in the folder) before the next is sent,
    // and the decode of the file it steps to must have begun (decoded ahead, or now): no file is
    // passed by undecoded.
    uint64_t peak_seen = 0;
    int64_t started = now_ms();
    for (int step = 1; step <= FILES; step++) {
        key_tap(server, XK_Next);
        char decoding[64];
        snprintf(decoding, sizeof decoding, "Loading file p%04d.png", step % FILES);
        // The last key wraps to the first file, whose first decode is in the log already.
        const size_t times = step == FILES ? 2 : 1;
        auto decoded = [&] {
            std::string log = viewer_log(viewer);
            size_t found = 0;
            for (size_t at = log.find(decoding); at != std::string::npos; at = log.find(decoding, at + 1)) found++;
            return found >= times;
        };
        int64_t decode_deadline = now_ms() + 20000;
        while (!decoded() && now_ms() < decode_deadline) sleep_ms(2);
        ASSERT_TRUE(decoded()) << "file " << step << " was never decoded";
        Shot now;
        int64_t deadline = now_ms() + 20000;
        bool changed = false;
        while (!changed && now_ms() < deadline) {
            if (capture_screen(server, box().x, box().y, box().w, bar_h, &now) && now.pixels != bar.pixels) changed = true;
            else sleep_ms(2);
        }
        ASSERT_TRUE(changed) << "key " << step << " was not answered within 20 s";
        bar = now;
        uint64_t peak, resident;
        resident_of(viewer.pid, &peak, &resident);
        if (resident > peak_seen) peak_seen = resident;
    }
    double seconds = (double)(now_ms() - started) / 1000.0;
    uint64_t peak, resident;
    resident_of(viewer.pid, &peak, &resident);
    ASSERT_TRUE(viewer_running(&viewer));

    // The log: every decode and every release of the budget, in order.
    std::string log = viewer_log(viewer);
    uint64_t decodes = 0, releases = 0, count = 0, most = 0;
    bool over_bytes = false;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.find("[plugin_load_file:122] Loading file ") == 0) {
            // The previous decode and its releases are complete: the budget must hold now.
            if (count * PICTURE_BYTES > DECODED_BUDGET + PICTURE_BYTES) over_bytes = true;
            decodes++;
            count++;
            if (count > most) most = count;
        } else if (line == "[load_file:896] unload") {
            releases++;
            count--;
        }
    }
    if (count * PICTURE_BYTES > DECODED_BUDGET + PICTURE_BYTES) over_bytes = true;
    printf("load: %d steps in %.1f s (%.0f ms a step); %llu decodes, %llu releases, at most %llu decoded files "
           "(%llu MiB); resident at most %llu MiB (peak %llu MiB), at the end %llu MiB\n",
           FILES, seconds, seconds * 1000 / FILES, (unsigned long long)decodes, (unsigned long long)releases,
           (unsigned long long)most, (unsigned long long)(most * PICTURE_BYTES >> 20),
           (unsigned long long)(peak_seen >> 20), (unsigned long long)(peak >> 20), (unsigned long long)(resident >> 20));
    // Every file once, the first twice (the last key wraps to it), and the one behind the first,
    // decoded ahead at the start, again when the walk comes round to it.
    EXPECT_GE(decodes, (uint64_t)FILES + 1) << "every key decodes the next file, the last one wrapping to the first";
    EXPECT_LE(decodes, (uint64_t)FILES + 3);
    EXPECT_LE(most, 999u);
    EXPECT_FALSE(over_bytes) << "more than 1 GiB of decoded pictures beyond the current file";
    EXPECT_GT(releases, 0u);
    EXPECT_LT(peak, DECODED_BUDGET + SCALED_BUDGET + MARGIN) << "peak resident set " << (peak >> 20) << " MiB";
    EXPECT_EQ(log.find("FAILED"), std::string::npos);
}

}  // namespace
