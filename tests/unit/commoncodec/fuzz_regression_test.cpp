// Every input the fuzz target once crashed on (tests/fuzz/regressions/, first byte: the index of
// the extension in the plug-in's list, then the file), decoded through the built plug-in on both
// lanes: each must fail or decode cleanly, under the sanitizers of the lane.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "codec_test.h"

namespace {

TEST(FuzzRegressions, KeptInputsFailOrDecodeCleanly) {
    const CodecEntry* plugin = codec_plugin();
    ASSERT_NE(plugin, nullptr);
    std::filesystem::path folder = std::filesystem::path(BRISALUX_SOURCE_DIR) / "tests" / "fuzz" / "regressions";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(input.empty());
        const char* ext = plugin->info.formats[input[0] % plugin->info.format_count].ext;
        DecodeResult r = decode(ext, Bytes(input.begin() + 1, input.end()));
        EXPECT_EQ(r.problem, "");
        seen++;
    }
    EXPECT_GE(seen, 4);
}

}  // namespace
