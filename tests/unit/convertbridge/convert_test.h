// What the converter plug-in's test files share: the built plug-in and its twin with a short time
// bound, one decode through either as the host makes it, the fixture that gives every test its
// own work and temporary folders, and the stand-in converter's controls.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec_host.h"
#include "codec_test.h"
#include "convert_test_platform.h"
#include "foundation/os.h"
#include "image_writer.h"

// dist/plugins/convertbridge, and the same sources built with a 2-second time bound; null when
// the library cannot be loaded.
const CodecEntry* convertbridge();
const CodecEntry* convertbridge_quick();
constexpr int QUICK_TIMEOUT_MS = 2000;

// The lock the real host holds around the converter plug-in's calls (its loader thread calls the
// same library in the real-host tests); a lock of the tests' own while the host has not loaded it.
OsMutex* converter_host_lock();
// host_decode through the plug-in with the counters reset first, inside converter_host_lock.
DecodeResult convert_decode(const CodecEntry* plugin, const char* ext, const Bytes& file, double scale = 1.0);

// text with every temporary path's folder (what precedes "/brisalux_magick_temp.") replaced by
// "<tmp>" where temp_folder_is_expected accepts it.
std::string canonical_temp(const std::string& text);

// True when folder is a folder the plug-in made for one call right in base: "brisalux_magick."
// and six letters or digits (POSIX: mkdtemp's).
bool call_folder_in(const std::string& folder, const std::string& base);

// The calls the stand-in recorded in its log text (standin_records) in canonical_temp's form.
std::vector<std::string> standin_calls(const std::string& log_text);

// The lines of a host log that report a failed decode or render.
std::string failure_lines(const std::string& log_text);

Bytes read_bytes(const std::string& path);
bool write_bytes(const std::string& path, const Bytes& bytes);
// A UTF-8 path as a file-system path (on Windows a plain std::string would be taken as ANSI).
std::filesystem::path utf8_path(const std::string& path);
// Every file and folder below folder (UTF-8), as UTF-8 paths relative to it.
std::vector<std::string> files_below(const std::string& folder);

// A fresh work folder per test, with the plug-in's temporary folder pointed at work + "/tmp".
struct ConvertTest : testing::Test {
    std::string work, temp;
    void SetUp() override;
    void TearDown() override;
    // Files the plug-in left in its temporary folder.
    std::vector<std::string> leftovers() { return files_below(temp); }
    // What the plug-in printed while call ran: on standard error on POSIX, on standard output
    // on Windows. The capture's own file goes elsewhere than the temporary folder (on Windows
    // it would be made there).
    std::string printed_by(const std::function<void()>& call);
};

// ConvertTest with the recording stand-in as the converter: STANDIN_LOG and STANDIN_BMP in the
// work folder (the BMP made from bmp_image), STANDIN_MODE, STANDIN_KEEP_INPUT, STANDIN_LITTER and
// STANDIN_SAY unset.
struct StandinTest : ConvertTest {
    Image bmp_image = pattern_image(7, 5, true);
    void SetUp() override;
    void TearDown() override;
    void set_mode(const char* mode) { test_set_env("STANDIN_MODE", mode); }
    std::vector<std::string> calls() { return standin_calls(read_text(work + "/standin.log")); }
    // The same records as the stand-in wrote them, the temporary folders left as they were.
    std::vector<std::string> records() { return standin_records(read_text(work + "/standin.log")); }
    static std::string read_text(const std::string& path);
};
