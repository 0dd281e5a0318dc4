// The shared part of the system-codec tests: the plug-in, the scratch folder, the tools and
// the pixel comparisons.
#include "sys_test.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/os.h"
#include "foundation/file.h"
#include "foundation/str.h"

// Gives the codec tests one loaded plug-in, one scratch folder per process and pixel comparisons
// against what command-line tools produce. A test typically writes a source with write_png,
// encodes it through run, decodes the result with sys_decode and compares that with read_picture
// of a reference. Plug-in and folder are function-local statics, made on first use and kept for
// the process, so a failed load is not retried.
const CodecEntry* sys_plugin() {
    static CodecEntry entry;
    static bool loaded = [] {
        // The ull keeps the shift in 64 bits: 2 << 30 is 2^31, one more than a 32-bit int holds.
        if (!host_scratch_init(2ull << 30)) return false;
        return host_load_plugin(BRISALUX_DIST_DIR "/plugins/systemcodecs.so", &entry);
    }();
    return loaded ? &entry : nullptr;
}

PluginLoadReducedFunction* sys_reduced_entry() {
    if (!sys_plugin()) return nullptr;
    void* library = load_library(str_from(BRISALUX_DIST_DIR "/plugins/systemcodecs.so"));
    return library ? (PluginLoadReducedFunction*)library_symbol(library, "load_image_reduced") : nullptr;
}

DecodeResult sys_decode(const char* ext, const Bytes& file, double scale) {
    const CodecEntry* plugin = sys_plugin();
    if (!plugin) {
        // ADD_FAILURE does not stop the test, so the caller goes on with a default result.
        ADD_FAILURE() << "the built systemcodecs plug-in could not be loaded from " BRISALUX_DIST_DIR "/plugins";
        return {};
    }
    host_counters_reset();
    return host_decode(plugin->load_image, ext, file, 32, true, scale);
}

std::string work_path(const std::string& name) {
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / ("brisalux-systemcodecs-" + std::to_string(getpid())))
                            .string();
        // The static runs this once, so later calls do not wipe files already made; it clears what
        // an earlier process with the same pid left.
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder + "/" + name;
}

bool run(const std::string& command) {
    // The parentheses make the log redirection cover the whole command list, while a redirection
    // inside the command still wins for its own output.
    std::string full = "cd '" + work_path("") + "' && (" + command + ") >>'" + work_path("tools.log") + "' 2>&1";
    return system(full.c_str()) == 0;
}

bool have_tool(const std::string& program) { return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

Image read_picture(const std::string& path) {
    Image image;
    std::string size_file = path + ".size", raw = path + ".rgba";
    if (!run("identify -format '%w %h' '" + path + "[0]' >'" + size_file + "'") ||
        !run("convert '" + path + "[0]' -depth 8 'rgba:" + raw + "'"))
        return image;
    FILE* f = fopen(size_file.c_str(), "r");
    unsigned w = 0, h = 0;
    if (!f || fscanf(f, "%u %u", &w, &h) != 2) w = h = 0;
    if (f) fclose(f);
    Bytes bytes = read_bytes(raw);
    // Raw RGBA carries no dimensions, so its length is checked against the size file: 37 x 23
    // needs 3404 bytes.
    if (w == 0 || bytes.size() != (size_t)w * h * 4) return image;
    image.width = w;
    image.height = h;
    image.rgba = bytes;
    return image;
}

void write_png(const std::string& path, const Image& image) { write_bytes(path, stbw_png(image, 4)); }

testing::AssertionResult pictures_near(const Bytes& got, int64_t got_width, int64_t got_height, const Image& want,
                                       int tolerance) {
    if (want.width == 0) return testing::AssertionFailure() << "no reference picture";
    if (got_width != want.width || got_height != want.height)
        return testing::AssertionFailure() << "size " << got_width << " x " << got_height << ", expected " << want.width
                                           << " x " << want.height;
    return pixels_near(got, want, tolerance);
}

double mean_difference(const Bytes& got, const Image& want) {
    // Far above the largest real mean, 255, so an upper-limit check fails.
    if (got.size() != want.rgba.size() || got.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < got.size(); i++)
        if (i % 4 != 3) sum += abs((int)got[i] - (int)want.rgba[i]);
    // Three of every four bytes count, alpha being skipped: 16 bytes divide the sum by 12.
    return sum / (double)(got.size() / 4 * 3);
}
