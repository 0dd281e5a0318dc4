// Decompression bombs through the real host and the plug-ins of dist/plugins, with the decoded
// budget lowered: each file is decoded by load_file in a child process of its own, whose peak
// resident memory may grow by no more than the budget and 64 MiB over what it held before, and
// the file fails as too large for the memory budget. The bombs are made here
// (hostile_pictures.h), each declaring several times the budget in decoded frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "catalogue/catalogue_start.h"
#include "catalogue/plugin_discovery.h"
#include "decode_peak.h"
#include "foundation/str.h"
#include "hostile_pictures.h"

namespace {

constexpr u64 MIB = 1ull << 20;
constexpr u64 BUDGET = 48 * MIB;
constexpr u64 SLACK = 64 * MIB;

struct Host : testing::Environment {
    void SetUp() override {
        ASSERT_TRUE(catalogue_start(2ull << 30));
        plugin_discover(STR(BRISALUX_DIST_DIR "/plugins/"));
        // The plug-ins that decode in this process; the converter's program is not the viewer.
        s64 kept = 0;
        for (s64 i = 0; i < plugin_list.len; i++) {
            Plugin* plugin = array_at<Plugin>(plugin_list, i);
            if (!str_equal(plugin->name, STR("convertbridge"))) *array_at<Plugin>(plugin_list, kept++) = *plugin;
        }
        plugin_list.len = kept;
    }
};
testing::Environment* const host = testing::AddGlobalTestEnvironment(new Host);

TEST(BudgetPeak, ABombStaysWithinTheBudgetAndFailsSayingSo) {
    std::string work = (std::filesystem::temp_directory_path() / ("brisalux-bombs-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(work);
    // Each several times the budget once decoded: frames of 64 MiB, 4 MiB and 16 KiB, and one
    // picture of 64 MiB that its library decodes into planes and a picture of its own.
    const HostileFile bombs[] = {
        hostile_webp_animation(work, 4095, 4),
        hostile_gif(1024, 64),
        hostile_apng(64, 16384),
        hostile_jxl_animation(1024, 64),
        hostile_avif(work, 4096, 1),
    };
    for (const HostileFile& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        ASSERT_TRUE(bomb.problem.empty()) << bomb.problem;
        ASSERT_GE(bomb.decoded_bytes(), BUDGET) << "the bomb declares less than the budget";
        std::string path = work + "/" + bomb.name;
        std::ofstream(path, std::ios::binary).write((const char*)bomb.bytes.data(), (std::streamsize)bomb.bytes.size());
        DecodePeak peak = decode_peak_in_child(bomb.name, path, BUDGET);
        ASSERT_TRUE(peak.measured) << "the peak resident size could not be set back (/proc/self/clear_refs)";
        ASSERT_GT(peak.before_kib, 0u);
        EXPECT_LT(peak.peak_kib - peak.before_kib, (BUDGET + SLACK) / 1024)
            << bomb.bytes.size() << " bytes declaring " << bomb.frames << " frames of " << bomb.width << " x "
            << bomb.height;
        EXPECT_EQ(peak.state, FILE_FAILED);
        EXPECT_EQ(peak.failure, FAILURE_OVER_BUDGET);
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

}  // namespace
