// The Windows side of the converter plug-in's tests: the stand-in magick.exe found through PATH
// (its own folder for "magick", an empty folder for "no converter", one whose magick.exe is no
// program for "cannot be started"; all named by drive, as the plug-in takes only absolute
// entries), the planted magick.exe of the test program's own folder, the temporary folder
// through TMP and TEMP (set in UTF-16), the stand-in's whole-command-line records. No real
// converter is run here: under Wine only the stand-in is used.
#include <windows.h>
#include <stdlib.h>

#include <filesystem>

#include "convert_test.h"

namespace {

std::string temp_set;
bool saved = false;
std::string original_tmp, original_temp;
bool path_saved = false;
std::wstring original_path;

std::wstring wide(const std::string& text) {
    std::wstring out(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), (int)out.size());
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string utf8(const std::wstring& text) {
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), (int)out.size(), nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

// A path as the system names it, with its drive and backslashes ("/work/x" is "Z:\work\x").
std::string system_path(const std::string& path) {
    wchar_t full[4096];
    DWORD n = GetFullPathNameW(wide(path).c_str(), 4096, full, nullptr);
    return n > 0 && n < 4096 ? utf8(std::wstring(full, n)) : std::string();
}

std::string folder_of(const std::string& file) { return file.substr(0, file.find_last_of("/\\")); }

const std::string STANDIN_FOLDER = system_path(folder_of(CONVERT_TEST_STANDIN_EXE));

bool use_path(const std::string& path) {
    if (!path_saved) {
        wchar_t value[32768];
        DWORD n = GetEnvironmentVariableW(L"PATH", value, 32768);
        original_path.assign(value, n < 32768 ? n : 0);
        path_saved = true;
    }
    return SetEnvironmentVariableW(L"PATH", wide(path).c_str()) != 0;
}

// A folder of the work folder made once, holding what contents says as magick.exe (nothing when
// empty), by its system path.
std::string converter_folder(const char* name, const Bytes& contents) {
    std::string folder = FOLDER_TEST_WORK "/" + std::string(name);
    std::error_code error;
    std::filesystem::create_directories(utf8_path(folder), error);
    if (!contents.empty() && !write_bytes(folder + "/magick.exe", contents)) return "";
    return system_path(folder);
}

}  // namespace

void test_set_env(const char* name, const char* value) {
    // Through UTF-16: the narrow call would take the value as ANSI text.
    _wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
}

bool standin_use_magick() { return !STANDIN_FOLDER.empty() && use_path(STANDIN_FOLDER); }
bool standin_use_fallback() { return false; }  // the Windows plug-in starts magick only
bool standin_use_none() {
    std::string folder = converter_folder("converter_none", {});
    return !folder.empty() && use_path(folder);
}
bool standin_use_unstartable() {
    std::string folder = converter_folder("converter_unstartable", {'n', 'o', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm', '\n'});
    return !folder.empty() && use_path(folder);
}
void standin_restore() {
    if (path_saved) SetEnvironmentVariableW(L"PATH", original_path.c_str());
}

bool standin_plant(const std::string& folder, bool on_path) {
    // The planted program is built beside the test program, where a start by name looks first.
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string beside = folder_of(utf8(std::wstring(own, n))) + "\\magick.exe";
    std::error_code error;
    if (!std::filesystem::equivalent(utf8_path(beside), utf8_path(CONVERT_TEST_PLANTED_EXE), error)) return false;
    Bytes planted = read_bytes(CONVERT_TEST_PLANTED_EXE);
    std::filesystem::create_directories(utf8_path(folder + "/sub"), error);
    if (planted.empty() || !write_bytes(folder + "/magick.exe", planted) || !write_bytes(folder + "/sub/magick.exe", planted))
        return false;
    std::filesystem::current_path(utf8_path(folder), error);
    if (error) return false;
    std::string last = on_path ? STANDIN_FOLDER : converter_folder("converter_none", {});
    // Relative entries and one without a drive ("\x": the current drive's root) come first.
    std::string rooted = system_path(folder).substr(2);
    return !last.empty() && use_path(";.;sub;" + rooted + ";" + last);
}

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
    // Started by its full path, which leads its command line in quotes.
    std::string call = "\"" + STANDIN_FOLDER + "\\" + program + ".exe\" -quality 00 -background none -compress none ";
    if (density) call += "-density " + std::to_string(density) + " ";
    // The stand-in's note that it was started in the call's folder follows.
    return call + "\"<tmp>/brisalux_magick_temp." + ext + "[0]\" \"<tmp>/brisalux_magick_temp.bmp\"\nworking folder there";
}

bool real_converter_available() { return false; }
bool real_converter_run(const std::vector<std::string>&) { return false; }
