// The shared part of the WIC plug-in's tests: loading the built plug-in and its reduced entry,
// the host's side of a reduced decode, the fixtures and their reference decodes, the picture
// comparison and the capture of the plug-in's own lines.
#include "wic_test.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "foundation/arena.h"
#include "foundation/file.h"

namespace {

// A namespace-scope string, so the pointers taken from it below stay valid for as long as the
// tests run.
const std::string PLUGIN_PATH = std::string(BRISALUX_DIST_DIR) + "/plugins/wiccodec.dll";

}  // namespace

const CodecEntry* wic_plugin() {
    // Both statics are initialised on the first call only, so a failed load is remembered and not
    // tried again. The scratch arena is set up before the plug-in is loaded, and it belongs to the
    // thread that calls first; a test that decodes on another thread sets up one there itself.
    static CodecEntry entry;
    static bool loaded = host_scratch_init(1ull << 30) && host_load_plugin(PLUGIN_PATH, &entry);
    return loaded ? &entry : nullptr;
}

PluginLoadReducedFunction* wic_reduced_entry() {
    if (!wic_plugin()) return nullptr;
    // The library is loaded already: this finds the same one.
    void* library = load_library(Str{(int64_t)PLUGIN_PATH.size(), (char*)PLUGIN_PATH.c_str()});
    // The symbol is looked up on every call and the result is not cached. Callers check for null
    // before they use it.
    return library ? (PluginLoadReducedFunction*)library_symbol(library, "load_image_reduced") : nullptr;
}

DecodeResult wic_decode(const char* ext, const Bytes& file) {
    const CodecEntry* plugin = wic_plugin();
    if (!plugin) {
        ADD_FAILURE() << "the built plug-in could not be loaded from " << PLUGIN_PATH;
        return {};
    }
    // Tests read host_counters after the call, so the figures must cover this decode alone.
    host_counters_reset();
    return host_decode(plugin->load_image, ext, file);
}

ReducedResult wic_decode_reduced(const char* ext, const Bytes& file, int64_t box_width, int64_t box_height) {
    ReducedResult result;
    PluginLoadReducedFunction* reduced = wic_reduced_entry();
    if (!reduced) {
        ADD_FAILURE() << "no load_image_reduced in " << PLUGIN_PATH;
        return result;
    }
    host_counters_reset();
    // The plug-in gets a copy with 32 zero bytes behind the data, while the size passed on stays
    // that of the file. The caller's bytes are left as they were.
    Bytes buffer(file);
    buffer.resize(file.size() + 32, 0);
    Str extension = {(int64_t)strlen(ext), (char*)ext};
    PluginImage out = {};
    result.code = reduced(&extension, (int64_t)file.size(), buffer.data(), box_width, box_height, &result.full_width,
                          &result.full_height, &out);
    // Blocks the plug-in took and did not give back. Counted before the mem_free below, so a good
    // decode shows exactly one here.
    int64_t left = host_counters.blocks_taken - host_counters.blocks_freed;
    DecodeResult& picture = result.picture;
    picture.code = result.code;
    // A declined decode comes this way as well. The output record is not read then; the one thing
    // checked is that no block stayed behind.
    if (result.code != 0) {
        if (left != 0) picture.problem = std::to_string(left) + " pixel blocks left after failure";
    } else if (out.width <= 0 || out.height <= 0 || out.frame_count != 1 || !out.frames || !out.frames[0].pixels) {
        picture.problem = "invalid result record";
    } else if (left != 1) {
        picture.problem = std::to_string(left) + " heap blocks left for one frame";
    } else {
        picture.width = out.width;
        picture.height = out.height;
        uint8_t* pixels = out.frames[0].pixels;
        // Rows lie without padding, so the picture is width x height x 4 bytes. It is copied
        // before the block is freed, as the caller gets the copy only.
        picture.frames.emplace_back(pixels, pixels + (size_t)out.width * (size_t)out.height * 4);
        picture.delays.push_back(out.frames[0].delay);
        mem_free(pixels);
    }
    // Last, once everything needed from the output record has been copied; it runs after failed
    // decodes too, so the next one starts with an empty arena.
    arena_reset(&scratch_arena);
    return result;
}

std::string fixture_path(const std::string& name) { return std::string(WIC_TEST_FIXTURES) + "/" + name; }

Bytes fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) ADD_FAILURE() << "no fixture " << fixture_path(name) << " (made by make_fixtures.sh)";
    return bytes;
}

namespace {

// The next header token of a PPM (comments skipped) or the next "KEY value" line of a PAM.
std::string next_token(const Bytes& b, size_t* at) {
    // Leaves the position on the whitespace that ends the token, which reference() relies on to
    // find the samples. At the end of the data the token is empty.
    while (*at < b.size() && (isspace(b[*at]) || b[*at] == '#')) {
        if (b[*at] == '#')
            while (*at < b.size() && b[*at] != '\n') ++*at;
        else
            ++*at;
    }
    std::string token;
    while (*at < b.size() && !isspace(b[*at])) token += (char)b[(*at)++];
    return token;
}

}  // namespace

Image reference(const std::string& name) {
    Bytes b = fixture(name);
    Image image;
    size_t at = 0;
    std::string magic = next_token(b, &at);
    uint32_t depth = 0, max_value = 0;
    // These headers hold bare numbers in a fixed order: width, height, largest value. The depth
    // follows from the magic.
    if (magic == "P6" || magic == "P5") {
        image.width = (uint32_t)atoi(next_token(b, &at).c_str());
        image.height = (uint32_t)atoi(next_token(b, &at).c_str());
        max_value = (uint32_t)atoi(next_token(b, &at).c_str());
        depth = magic == "P6" ? 3 : 1;
    } else if (magic == "P7") {
        // An empty token also ends the loop, so a header cut short before ENDHDR cannot keep it
        // running.
        for (std::string key = next_token(b, &at); !key.empty() && key != "ENDHDR"; key = next_token(b, &at)) {
            // Its value is a word such as RGB_ALPHA, not a number, so it is read and dropped.
            if (key == "TUPLTYPE") {
                next_token(b, &at);
                continue;
            }
            uint32_t value = (uint32_t)atoi(next_token(b, &at).c_str());
            if (key == "WIDTH") image.width = value;
            if (key == "HEIGHT") image.height = value;
            if (key == "DEPTH") depth = value;
            if (key == "MAXVAL") max_value = value;
        }
    }
    // Exactly one byte is skipped, since a first sample of 10 or 32 would look like whitespace
    // too.
    at++;  // the one whitespace byte before the samples
    size_t samples = (size_t)image.width * image.height * depth;
    // An unknown magic or a missing fixture leaves max_value at 0 and is refused here, as is a
    // file with fewer samples than its header promises.
    if (max_value != 255 || depth < 1 || depth > 4 || at + samples > b.size()) {
        ADD_FAILURE() << name << " is not an 8-bit PPM or PAM reference";
        return Image{};
    }
    image.rgba.resize((size_t)image.width * image.height * 4);
    for (size_t i = 0; i < (size_t)image.width * image.height; i++) {
        const uint8_t* s = &b[at + i * depth];
        uint8_t* d = &image.rgba[i * 4];
        // Depth 1 is grey, 2 grey and alpha, 3 colour, 4 colour and alpha. A depth 2 sample of 90,
        // 128 becomes 90, 90, 90, 128; without an alpha channel the pixel is opaque.
        bool grey = depth <= 2;
        d[0] = s[0];
        d[1] = grey ? s[0] : s[1];
        d[2] = grey ? s[0] : s[2];
        d[3] = depth == 4 ? s[3] : depth == 2 ? s[1] : 255;
    }
    return image;
}

testing::AssertionResult picture_near(const Bytes& got, int64_t width, int64_t height, const Image& want,
                                      int tolerance) {
    if (width != want.width || height != want.height)
        return testing::AssertionFailure() << "picture of " << width << " x " << height << ", expected " << want.width
                                           << " x " << want.height;
    if (got.size() != want.rgba.size()) return testing::AssertionFailure() << "picture of " << got.size() << " bytes";
    // The size of the data stands for "no pixel off yet", as no pixel starts there.
    size_t first = got.size(), off = 0;
    int largest = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        bool clear = want.rgba[i + 3] == 0;
        int worst = 0;
        // A clear pixel starts at channel 3 and so compares its alpha alone. Otherwise the worst
        // channel decides: 10 against 14 is off by 4 and fails a tolerance of 3.
        for (size_t c = clear ? 3 : 0; c < 4; c++) worst = std::max(worst, abs((int)got[i + c] - (int)want.rgba[i + c]));
        if (worst <= tolerance) continue;
        off++;
        largest = std::max(largest, worst);
        if (first == got.size()) first = i;
    }
    if (off == 0) return testing::AssertionSuccess();
    // From byte offset to pixel index: in a picture 32 wide, offset 268 is pixel 67, reported as
    // (3, 2).
    size_t pixel = first / 4;
    return testing::AssertionFailure() << off << " pixels off by up to " << largest << " (tolerance " << tolerance
                                       << "); the first, (" << pixel % want.width << ", " << pixel / want.width
                                       << "), is " << (int)got[first] << "," << (int)got[first + 1] << ","
                                       << (int)got[first + 2] << "," << (int)got[first + 3] << ", expected "
                                       << (int)want.rgba[first] << "," << (int)want.rgba[first + 1] << ","
                                       << (int)want.rgba[first + 2] << "," << (int)want.rgba[first + 3];
}

std::string printed_by(const std::function<void()>& call) {
    // googletest allows one capture of standard output at a time, so calls of this must not be
    // nested.
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

bool wic_registers(const std::string& ext) {
    const CodecEntry* plugin = wic_plugin();
    if (!plugin) return false;
    for (int64_t i = 0; i < plugin->info.format_count; i++) {
        const PluginFormat& format = plugin->info.formats[i];
        // The lengths are compared first, so "jp" does not match "jpg". Case counts: ask in lower
        // case.
        if (format.ext_len == (int64_t)ext.size() && memcmp(format.ext, ext.data(), ext.size()) == 0) return true;
    }
    return false;
}
