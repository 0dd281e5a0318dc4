// The shared part of the converter plug-in's tests: loading the plug-ins, the decode under the
// host's lock, folder helpers and the two fixtures.
#include "convert_test.h"

#include <ctype.h>

#include <filesystem>
#include <fstream>

#include "catalogue/file_decode.h"
#include "catalogue/plugin_discovery.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace {

// Returns entry itself on success, so the caller's entry must live as long as the returned pointer
// is used; a failed load gives null.
const CodecEntry* load_once(CodecEntry* entry, const std::string& folder) {
    std::string path = folder + "/convertbridge" + (os_backslash_separates ? ".dll" : ".so");
    return host_load_plugin(path, entry) ? entry : nullptr;
}

}  // namespace

const CodecEntry* convertbridge() {
    static CodecEntry entry;
    // The static initialiser runs on the first call only, so a failed load is remembered as null
    // and not tried again.
    static const CodecEntry* loaded = load_once(&entry, BRISALUX_DIST_DIR "/plugins");
    return loaded;
}

const CodecEntry* convertbridge_quick() {
    static CodecEntry entry;
    // This function has its own pair of statics, so both builds can be loaded in one process
    // without sharing an entry.
    static const CodecEntry* loaded = load_once(&entry, CONVERT_TEST_QUICK_PLUGIN_DIR);
    return loaded;
}

OsMutex* converter_host_lock() {
    static OsMutex none;
    static bool none_ready = false;
    // The list is searched on each call, so once the host has loaded the plug-in its lock replaces
    // the tests' own one.
    for (s64 i = 0; i < plugin_list.len; i++) {
        const Plugin* plugin = array_at<Plugin>(plugin_list, i);
        if (str_equal(plugin->name, STR("convertbridge"))) return plugin->lock;
    }
    if (!none_ready) {
        os_mutex_init(&none);
        none_ready = true;
    }
    return &none;
}

DecodeResult convert_decode(const CodecEntry* plugin, const char* ext, const Bytes& file, double scale) {
    if (!plugin) {
        ADD_FAILURE() << "the converter plug-in could not be loaded";
        return {};
    }
    // The counters then describe this decode alone. It also clears a refusal set in fail_mem_from,
    // so a test that wants the heap to refuse must call host_decode itself under the lock.
    host_counters_reset();
    OsMutex* lock = converter_host_lock();
    os_mutex_enter(lock);
    DecodeResult result = host_decode(plugin->load_image, ext, file, 32, true, scale);
    os_mutex_leave(lock);
    return result;
}

std::string canonical_temp(const std::string& text) {
    static const std::string NAME = "/brisalux_magick_temp.";
    std::string out = text;
    for (size_t at = out.find(NAME); at != std::string::npos; at = out.find(NAME, at + 1)) {
        // The folder starts after a quote or a line's start; a space or a bracket may be part
        // of it, so the starts between are tried too (the nearest first).
        size_t start = at;
        while (start > 0 && out[start - 1] != '"' && out[start - 1] != '\n') start--;
        // Candidates run from the nearest to the farthest. In "/a
        // b/brisalux_magick.x1y2z3/brisalux_magick_temp.bmp" the part from b/ is tried first and,
        // if it is not the expected folder, then the whole path from /a.
        for (size_t from = at; from-- > start;) {
            if (from > start && out[from - 1] != ' ' && out[from - 1] != '(') continue;
            if (!temp_folder_is_expected(out.substr(from, at - from))) continue;
            out.replace(from, at - from, "<tmp>");
            // The replacement changed the text's length, so the old position no longer holds. The
            // search goes on just after from and meets the same name once more, now behind
            // "<tmp>", before it moves to later ones.
            at = from;
            break;
        }
    }
    return out;
}

// A file that cannot be opened gives empty Bytes, the same as an empty file, so callers cannot
// tell the two apart.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

std::filesystem::path utf8_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::vector<std::string> files_below(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path root = utf8_path(folder);
    // With the error code, a missing or unreadable folder ends the loop instead of throwing, so a
    // missing folder gives the same empty list as an empty one.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // The generic form uses forward slashes on every system, so expected names can be written
        // one way.
        std::u8string name = std::filesystem::relative(it->path(), root).generic_u8string();
        names.push_back(std::string(name.begin(), name.end()));
    }
    return names;
}

bool call_folder_in(const std::string& folder, const std::string& base) {
    const std::string stem = base + "/brisalux_magick.";
    // The length is checked first, so exactly six characters follow the stem. For the base /w/tmp,
    // /w/tmp/brisalux_magick.a1B2c3 passes, while a path below that folder is too long.
    if (folder.size() != stem.size() + 6 || folder.compare(0, stem.size(), stem) != 0) return false;
    for (size_t i = stem.size(); i < folder.size(); i++)
        if (!isalnum((unsigned char)folder[i])) return false;
    return true;
}

std::vector<std::string> standin_calls(const std::string& log_text) {
    std::vector<std::string> calls = standin_records(log_text);
    for (std::string& call : calls) call = canonical_temp(call);
    return calls;
}

void ConvertTest::SetUp() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    work = fresh_folder(name);
    temp = work + "/tmp";
    // The folder has to exist before temp_folder_set is given it.
    std::filesystem::create_directories(temp);
    temp_folder_set(temp);
}

void ConvertTest::TearDown() {
    temp_folder_set("");
    host_counters_reset();  // a test that made the heap refuse must not leave it refusing
}

std::string ConvertTest::printed_by(const std::function<void()>& call) {
    std::filesystem::create_directories(work + "/capture");
    temp_folder_set(work + "/capture");
    if (PLUGIN_PRINTS_TO_STDERR)
        testing::internal::CaptureStderr();
    else
        testing::internal::CaptureStdout();
    // Switching back after the capture has started but before call makes the plug-in work in temp,
    // where leftovers() looks.
    temp_folder_set(temp);
    call();
    return PLUGIN_PRINTS_TO_STDERR ? testing::internal::GetCapturedStderr() : testing::internal::GetCapturedStdout();
}

std::string failure_lines(const std::string& log_text) {
    std::string failures;
    size_t at = 0;
    while (at < log_text.size()) {
        size_t end = log_text.find('\n', at);
        // end lies just past the newline, so lines keep theirs; a last line without one runs to
        // the end of the text. "ok\nFailed" gives "Failed".
        end = end == std::string::npos ? log_text.size() : end + 1;
        std::string line = log_text.substr(at, end - at);
        // The match is case-sensitive: "Failed" and "FAILED" count, "failed" does not.
        if (line.find("Fail") != std::string::npos || line.find("FAIL") != std::string::npos ||
            line.find("Invalid") != std::string::npos)
            failures += line;
        at = end;
    }
    return failures;
}

void StandinTest::SetUp() {
    ConvertTest::SetUp();
    ASSERT_TRUE(standin_use_magick()) << "the stand-in converter cannot be put in place";
    test_set_env("STANDIN_LOG", (work + "/standin.log").c_str());
    ASSERT_TRUE(write_bytes(work + "/standin.bmp", stbw_bmp(bmp_image, 4)));
    test_set_env("STANDIN_BMP", (work + "/standin.bmp").c_str());
    test_set_env("STANDIN_MODE", nullptr);
    test_set_env("STANDIN_KEEP_INPUT", nullptr);
    test_set_env("STANDIN_LITTER", nullptr);
    test_set_env("STANDIN_SAY", nullptr);
}

void StandinTest::TearDown() {
    for (const char* name :
         {"STANDIN_LOG", "STANDIN_BMP", "STANDIN_MODE", "STANDIN_KEEP_INPUT", "STANDIN_LITTER", "STANDIN_SAY"})
        test_set_env(name, nullptr);
    standin_restore();
    ConvertTest::TearDown();
}

std::string StandinTest::read_text(const std::string& path) {
    // Reading as binary keeps line ends as written, and a log that was never created reads as an
    // empty string.
    Bytes bytes = read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}
