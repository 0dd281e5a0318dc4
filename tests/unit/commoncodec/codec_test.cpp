// The shared part of the codec tests: finding and loading the built plug-in (".dll" where
// backslashes separate paths, that is on Windows, ".so" elsewhere) and comparing pixels.
#include "codec_test.h"

#include <stdlib.h>

#include "foundation/os.h"

const CodecEntry* codec_plugin() {
    static CodecEntry entry;
    // Runs on the first call only, and a failure is remembered too: later calls return null
    // without trying again. The arena is set up before the plug-in receives a table whose
    // functions use it.
    static bool loaded = [] {
        if (!host_scratch_init(1ull << 30)) return false;
        std::string path = std::string(BRISALUX_DIST_DIR) + "/plugins/commoncodec" + (os_backslash_separates ? ".dll" : ".so");
        return host_load_plugin(path, &entry);
    }();
    return loaded ? &entry : nullptr;
}

DecodeResult decode(const char* ext, const Bytes& file) {
    const CodecEntry* plugin = codec_plugin();
    if (!plugin) {
        // Records a failure without ending the test; the default result's code of -1 then fails
        // the caller's check for 0.
        ADD_FAILURE() << "the built commoncodec plug-in could not be loaded from " BRISALUX_DIST_DIR "/plugins";
        return {};
    }
    // This also clears the failure switches, so a test that wants failing allocations sets them
    // after a reset and calls host_decode itself.
    host_counters_reset();
    return host_decode(plugin->load_image, ext, file);
}

testing::AssertionResult pixels_near(const Bytes& got, const Image& want, int tolerance) {
    // Equal sizes are needed before the loop, which uses one index for both pictures.
    if (got.size() != want.rgba.size())
        return testing::AssertionFailure() << "picture of " << got.size() << " bytes, expected " << want.rgba.size();
    for (size_t i = 0; i < got.size(); i++) {
        if (abs((int)got[i] - (int)want.rgba[i]) > tolerance) {
            // For width 24, byte 102 is channel 2 of pixel 25, reported as (1, 1).
            size_t pixel = i / 4;
            return testing::AssertionFailure()
                   << "pixel (" << pixel % want.width << ", " << pixel / want.width << ") channel " << i % 4 << " is "
                   << (int)got[i] << ", expected " << (int)want.rgba[i] << " (tolerance " << tolerance << ")";
        }
    }
    return testing::AssertionSuccess();
}

// rgba must hold at least four values, as all four channels are read from it.
testing::AssertionResult pixel_is(const Bytes& picture, uint32_t width, uint32_t x, uint32_t y, std::vector<int> rgba,
                                  int tolerance) {
    // At width 24, pixel (1, 1) starts at byte 100, so the picture needs at least 104 bytes.
    size_t at = ((size_t)y * width + x) * 4;
    if (at + 4 > picture.size()) return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") outside";
    for (int c = 0; c < 4; c++) {
        if (abs((int)picture[at + c] - rgba[c]) > tolerance)
            return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << (int)picture[at] << ","
                                               << (int)picture[at + 1] << "," << (int)picture[at + 2] << ","
                                               << (int)picture[at + 3] << ", expected " << rgba[0] << "," << rgba[1]
                                               << "," << rgba[2] << "," << rgba[3];
    }
    return testing::AssertionSuccess();
}
