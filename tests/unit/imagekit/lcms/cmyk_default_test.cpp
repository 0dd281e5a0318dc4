// The default CMYK profile over Little CMS (Linux): CMYK without a profile of its own converted
// as colour_to_srgb converts it with that profile embedded, in both ink orders; the plain formula
// when the profile file is missing, not a profile or not a CMYK one; and the file read once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"
#include "colour_cmyk_default.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const char* const DEFAULT_CMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const RGB_PROFILE = "/usr/share/color/icc/ghostscript/srgb.icc";

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::string scratch_path(const std::string& name) {
    static const std::string folder = [] {
        fs::path f = fs::temp_directory_path() / ("brisalux-imagekit-" + std::to_string(getpid()));
        fs::remove_all(f);
        fs::create_directories(f);
        return f.string();
    }();
    return folder + "/" + name;
}

// Every combination of no ink, some and full ink in the four inks: 5^4 pixels, 25 x 25.
constexpr int64_t SIDE = 25;
Bytes ink_pixels() {
    const uint8_t steps[5] = {0, 64, 128, 200, 255};
    Bytes out;
    for (int i = 0; i < SIDE * SIDE; i++)
        for (int k = 0, n = i; k < 4; k++, n /= 5) out.push_back(steps[n % 5]);
    return out;
}

// A record that lives as long as the program, as the plug-in's does (never destroyed, so that
// the transform it keeps stays reachable to the leak checker at exit).
ColourCmykDefault* new_record(const std::string& path) {
    static auto* kept = new std::deque<std::pair<std::string, ColourCmykDefault>>;
    kept->emplace_back(path, ColourCmykDefault{});
    kept->back().second.path = kept->back().first.c_str();
    return &kept->back().second;
}

TEST(CmykDefaultProfile, ConvertsAsTheSameProfileEmbeddedWouldAndReadsTheFileOnce) {
    Bytes profile = read_bytes(DEFAULT_CMYK);
    ASSERT_FALSE(profile.empty()) << DEFAULT_CMYK;
    const std::string copy = scratch_path("default_cmyk.icc");
    write_bytes(copy, profile);
    ColourCmykDefault* record = new_record(copy);
    for (ColourLayout layout : {COLOUR_CMYK, COLOUR_CMYK_INVERTED}) {
        SCOPED_TRACE(layout == COLOUR_CMYK ? "0 = no ink" : "255 = no ink");
        Bytes want = ink_pixels(), got = want, formula = want;
        ASSERT_EQ(colour_to_srgb(nullptr, profile.data(), profile.size(), want.data(), SIDE, SIDE, layout), COLOUR_CONVERTED);
        colour_cmyk_to_rgba(formula.data(), SIDE * SIDE, layout == COLOUR_CMYK_INVERTED);
        EXPECT_TRUE(colour_cmyk_default_to_srgb(record, got.data(), SIDE, SIDE, layout));
        EXPECT_EQ(got, want);
        EXPECT_NE(got, formula);
        // Kept after the first call: the file gone since, the next picture is still converted by it.
        fs::remove(copy);
    }
}

TEST(CmykDefaultProfile, ThePlainFormulaWithoutAUsableProfileFile) {
    const std::string not_a_profile = scratch_path("not_a_profile.icc");
    write_bytes(not_a_profile, Bytes(4096, 0x5A));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", scratch_path("missing.icc")},
        {"not a profile", not_a_profile},
        {"an RGB profile", RGB_PROFILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColourCmykDefault* record = new_record(c.path);
        for (ColourLayout layout : {COLOUR_CMYK, COLOUR_CMYK_INVERTED}) {
            Bytes got = ink_pixels(), want = got;
            colour_cmyk_to_rgba(want.data(), SIDE * SIDE, layout == COLOUR_CMYK_INVERTED);
            EXPECT_FALSE(colour_cmyk_default_to_srgb(record, got.data(), SIDE, SIDE, layout));
            EXPECT_EQ(got, want);
            EXPECT_TRUE(record->tried);
        }
    }
    // Found missing once, never looked for again: a profile put there later is not read.
    ColourCmykDefault* late = new_record(scratch_path("late.icc"));
    Bytes pixels = ink_pixels();
    EXPECT_FALSE(colour_cmyk_default_to_srgb(late, pixels.data(), SIDE, SIDE, COLOUR_CMYK));
    write_bytes(late->path, read_bytes(DEFAULT_CMYK));
    pixels = ink_pixels();
    EXPECT_FALSE(colour_cmyk_default_to_srgb(late, pixels.data(), SIDE, SIDE, COLOUR_CMYK));
}

}  // namespace
