// The Windows side of the converter plug-in's tests: the stand-in magick.exe beside the test
// program (moved aside for "no converter", and replaced by a file that is no program for "cannot
// be started"), the temporary folder through TMP and TEMP (set in UTF-16), the stand-in's
// whole-command-line records. No real converter is run here: under Wine only the stand-in is
// used.
#include <windows.h>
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

void test_set_env(const char* name, const char* value) {
    // Through UTF-16: the narrow call would take the value as ANSI text.
    auto wide = [](const char* text) {
        std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), (int)out.size());
        out.resize(wcslen(out.c_str()));
        return out;
    };
    _wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
}

// The stand-in is either in place, or moved aside (STANDIN_ASIDE exists) with nothing or a file
// that is no program in its place.
bool standin_use_magick() {
    if (!std::filesystem::exists(STANDIN_ASIDE)) return std::filesystem::exists(STANDIN);
    std::error_code error;
    std::filesystem::remove(STANDIN, error);
    return move(STANDIN_ASIDE, STANDIN);
}
bool standin_use_fallback() { return false; }  // the Windows plug-in starts magick only
bool standin_use_none() {
    if (std::filesystem::exists(STANDIN_ASIDE)) {
        std::error_code error;
        std::filesystem::remove(STANDIN, error);
        return !std::filesystem::exists(STANDIN);
    }
    return move(STANDIN, STANDIN_ASIDE);
}
bool standin_use_unstartable() {
    return standin_use_none() && write_bytes(STANDIN, {'n', 'o', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm', '\n'});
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
    // The call's folder right in the temporary folder; a drive letter may come before that.
    if (temp_set.empty()) return false;
    if (call_folder_in(folder, temp_set)) return true;
    return folder.size() > 2 && folder[1] == ':' && call_folder_in(folder.substr(2), temp_set);
}

std::vector<std::string> standin_records(const std::string& log_text) {
    std::vector<std::string> calls;
    size_t at = 0;
    while (at < log_text.size()) {
        size_t end = log_text.find("\n--\n", at);
        if (end == std::string::npos) break;
        calls.push_back(log_text.substr(at, end - at));
        at = end + 4;
    }
    return calls;
}

std::string expected_call(const std::string& program, int density, const std::string& ext) {
    std::string call = program + " -quality 00 -background none -compress none ";
    if (density) call += "-density " + std::to_string(density) + " ";
    return call + "\"<tmp>/brisalux_magick_temp." + ext + "[0]\" \"<tmp>/brisalux_magick_temp.bmp\"";
}

bool real_converter_available() { return false; }
bool real_converter_run(const std::vector<std::string>&) { return false; }
