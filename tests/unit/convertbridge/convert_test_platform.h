// The platform side of the converter plug-in's tests, one implementation per system (posix/ and
// win32/, picked by the build): environment variables, where the recording stand-in converter is
// put so that the plug-in starts it, the form in which a call is recorded and expected, the
// temporary folder the plug-in works in, and the real converter when one is installed.
#pragma once
#include <string>
#include <vector>

// Sets (value non-null, UTF-8) or removes an environment variable of this process; the converter
// the plug-in starts inherits it.
void test_set_env(const char* name, const char* value);

// Where the plug-in prints its own lines: standard error on POSIX, standard output on Windows.
#ifdef _WIN32
constexpr bool PLUGIN_PRINTS_TO_STDERR = false;
#else
constexpr bool PLUGIN_PRINTS_TO_STDERR = true;
#endif

// Where the plug-in finds its converter. standin_use_magick: the stand-in under the name the
// plug-in starts first; standin_use_fallback: only under the fallback name (false where the
// platform's plug-in has no fallback); standin_use_none: no converter at all. standin_restore
// undoes any of them. Each returns false when it cannot arrange it.
bool standin_use_magick();
bool standin_use_fallback();
bool standin_use_none();
// A converter that is there but cannot be started (not executable): a start failure other than
// "not found".
bool standin_use_unstartable();
void standin_restore();
// A converter planted where the plug-in must never look for one, which records "planted" when
// started: in folder, which becomes the current folder (the caller puts it back), and its
// subfolder "sub", both reached through relative entries of PATH (an empty one, ".", "sub"; on
// Windows also the folder without its drive); after them PATH names the stand-in's folder
// (on_path) or a folder without a converter. On Windows a planted one is also in the test
// program's own folder. standin_restore puts PATH back. False when it cannot be arranged.
bool standin_plant(const std::string& folder, bool on_path);

// Points the plug-in's temporary folder into folder (an existing folder) for the calls that
// follow; an empty folder restores the original setting.
void temp_folder_set(const std::string& folder);
// True when folder (as it appears in a command) is where the plug-in must keep its temporary
// files for the temporary folder set above: a folder made for the call right in it, named
// "brisalux_magick." and six characters.
bool temp_folder_is_expected(const std::string& folder);

// The calls the stand-in recorded in its log text, each in the platform's form, as written.
std::vector<std::string> standin_records(const std::string& log_text);
// The record the stand-in makes of one call with these arguments (density 0: none), in the same
// form with the temporary folder as "<tmp>" (see standin_calls); program is the name the
// converter was started under. The converter works in the call's folder: its working folder is
// where the input copy and the output are.
std::string expected_call(const std::string& program, int density, const std::string& ext);

// The real converter: whether one can be run, and one run of it with these arguments (paths in
// POSIX form); true when it exited with 0.
bool real_converter_available();
bool real_converter_run(const std::vector<std::string>& args);
