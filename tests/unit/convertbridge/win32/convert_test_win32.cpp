// The Windows side of the converter plug-in's tests: the stand-in magick.exe beside the test
// program (moved aside for "no converter"), the temporary folder through TMP and TEMP, the
// stand-in's whole-command-line records. No real converter is run here: under Wine only the
// stand-in is used.
#include <stdlib.h>

#include <filesystem>

#include "convert_test.h"

namespace {

const std::string STANDIN = CONVERT_TEST_STANDIN_EXE;
const std::string STANDIN_ASIDE = STANDIN + ".aside";
std::string temp_set;
bool saved = false;
std::string original_tmp, original_temp;

bool move(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return !error;
}

}  // namespace

void test_set_env(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

bool standin_use_magick() {
    if (std::filesystem::exists(STANDIN)) return true;
    return move(STANDIN_ASIDE, STANDIN);
}
bool standin_use_fallback() { return false; }  // the Windows plug-in starts magick only
bool standin_use_none() {
    if (!std::filesystem::exists(STANDIN)) return true;
    return move(STANDIN, STANDIN_ASIDE);
}
void standin_restore() { standin_use_magick(); }

void temp_folder_set(const std::string& folder) {
    if (!saved) {
        const char* tmp = getenv("TMP");
        const char* temp = getenv("TEMP");
        original_tmp = tmp ? tmp : "";
        original_temp = temp ? temp : "";
        saved = true;
    }
    temp_set = folder;
    test_set_env("TMP", folder.empty() ? original_tmp.c_str() : folder.c_str());
    test_set_env("TEMP", folder.empty() ? original_temp.c_str() : folder.c_str());
}

bool temp_folder_is_expected(const std::string& folder) {
    // The fixed names sit right in the temporary folder; a drive letter may come before it.
    if (temp_set.empty()) return false;
    if (folder == temp_set) return true;
    return folder.size() == temp_set.size() + 2 && folder[1] == ':' && folder.compare(2, std::string::npos, temp_set) == 0;
}

std::vector<std::string> standin_calls(const std::string& log_text) {
    std::vector<std::string> calls;
    size_t at = 0;
    while (at < log_text.size()) {
        size_t end = log_text.find("\n--\n", at);
        if (end == std::string::npos) break;
        calls.push_back(canonical_temp(log_text.substr(at, end - at)));
        at = end + 4;
    }
    return calls;
}

std::string expected_call(const std::string& program, int density, const std::string& ext) {
    std::string call = program + " -quality 00 -background none ";
    if (density) call += "-density " + std::to_string(density) + " ";
    return call + "\"<tmp>/brisalux_magick_temp." + ext + "[0]\" \"<tmp>/brisalux_magick_temp.bmp\"";
}

bool real_converter_available() { return false; }
bool real_converter_run(const std::vector<std::string>&) { return false; }
