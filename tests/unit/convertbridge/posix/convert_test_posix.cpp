// The POSIX side of the converter plug-in's tests: the stand-in found through PATH, the private
// folder under $TMPDIR, the stand-in's one-argument-per-line records, the real converter run
// with posix_spawnp. Also the tests of what only the POSIX plug-in does.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "convert_test.h"

extern char** environ;

namespace {

// Holds one variable's value from before the tests touched it. present tells an unset variable
// from one set to an empty string, so that restore can unset it again.
struct SavedVariable {
    bool saved = false, present = false;
    std::string value;
    void save(const char* name) {
        // Only the first save counts: a later one would record a value set by a test as the
        // original.
        if (saved) return;
        const char* v = getenv(name);
        present = v != nullptr;
        // A copy, because a later setenv or unsetenv may invalidate the pointer from getenv.
        value = v ? v : "";
        saved = true;
    }
    void restore(const char* name) {
        // Without an earlier save there is nothing to put back. saved stays true, so restoring may
        // be repeated.
        if (!saved) return;
        test_set_env(name, present ? value.c_str() : nullptr);
    }
};
SavedVariable original_path, original_tmpdir;
// Empty means that no test folder is set; temp_folder_is_expected then looks under /tmp.
std::string temp_base;

// Replaces PATH whole rather than prepending to it, so a converter installed elsewhere is not
// found through it.
bool use_path(const char* folder) {
    original_path.save("PATH");
    test_set_env("PATH", folder);
    return true;
}

}  // namespace

void test_set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

bool standin_use_magick() { return use_path(CONVERT_TEST_STANDIN_DIR "/magick"); }
bool standin_use_fallback() { return use_path(CONVERT_TEST_STANDIN_DIR "/fallback"); }
bool standin_use_none() { return use_path(CONVERT_TEST_STANDIN_DIR "/none"); }
bool standin_use_unstartable() { return use_path(CONVERT_TEST_STANDIN_DIR "/unstartable"); }
void standin_restore() { original_path.restore("PATH"); }

bool standin_plant(const std::string& folder, bool on_path) {
    const std::string script = "#!/bin/sh\nprintf 'planted\\n--\\n' >> \"$STANDIN_LOG\"\nexit 3\n";
    std::error_code error;
    std::filesystem::create_directories(folder + "/sub", error);
    for (const char* where : {"", "/sub"})
        for (const char* name : {"/magick", "/convert"}) {
            std::string path = folder + where + name;
            if (!write_bytes(path, Bytes(script.begin(), script.end())) || chmod(path.c_str(), 0755) != 0) return false;
        }
    if (chdir(folder.c_str()) != 0) return false;
    // An empty entry, "." and a relative one: each the current folder to execvp's search.
    return use_path(on_path ? "::.:sub:" CONVERT_TEST_STANDIN_DIR "/magick" : "::.:sub:" CONVERT_TEST_STANDIN_DIR "/none:");
}

void temp_folder_set(const std::string& folder) {
    original_tmpdir.save("TMPDIR");
    temp_base = folder;
    if (folder.empty())
        original_tmpdir.restore("TMPDIR");
    else
        test_set_env("TMPDIR", folder.c_str());
}

bool temp_folder_is_expected(const std::string& folder) {
    return call_folder_in(folder, temp_base.empty() ? std::string("/tmp") : temp_base);
}

// Joins the lines before each "--" into one record without a final newline:
// "magick\n-quality\n--\n" gives "magick\n-quality". Lines after the last "--" are dropped, so an
// unfinished call yields no record.
std::vector<std::string> standin_records(const std::string& log_text) {
    std::vector<std::string> calls;
    std::string call;
    size_t at = 0;
    while (at < log_text.size()) {
        size_t end = log_text.find('\n', at);
        if (end == std::string::npos) end = log_text.size();
        std::string line = log_text.substr(at, end - at);
        at = end + 1;
        if (line == "--") {
            calls.push_back(call);
            call.clear();
        } else {
            call += (call.empty() ? "" : "\n") + line;
        }
    }
    return calls;
}

std::string expected_call(const std::string& program, int density, const std::string& ext) {
    std::string call = program + "\n-quality\n00\n-background\nnone\n-compress\nnone\n";
    if (density) call += "-density\n" + std::to_string(density) + "\n";
    call += "<tmp>/brisalux_magick_temp." + ext +
            "[0]\n<tmp>/brisalux_magick_temp.bmp\nfolder mode 700\ntemporary path there\nworking folder there";
    return call;
}

bool real_converter_run(const std::vector<std::string>& args) {
    // The converter's own temporary files (it leaves some behind after an SVG) go to a folder of
    // their own, never to the temporary folder the plug-in's tests check.
    static const std::string converter_tmp = FOLDER_TEST_WORK "/converter_tmp";
    std::filesystem::create_directories(converter_tmp);
    std::vector<std::string> env_text = {"TMPDIR=" + converter_tmp, "MAGICK_TEMPORARY_PATH=" + converter_tmp};
    // The inherited copies of both variables are left out, so that each name occurs once, with the
    // value above.
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "TMPDIR=", 7) != 0 && strncmp(*e, "MAGICK_TEMPORARY_PATH=", 22) != 0) env_text.push_back(*e);
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete: growing it could move the strings and
    // leave them dangling.
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const char* program : {"magick", "convert"}) {
        std::vector<char*> argv;
        argv.push_back((char*)program);
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int error = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Only a failed start leads on to "convert". Once a program has started, its exit status
        // decides the result, even if it is a failure.
        if (error != 0) continue;
        int status = 0;
        // Repeats a wait that a signal interrupted, so that status is filled in before it is read.
        while (waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return false;
}

bool real_converter_available() {
    // Runs the converter once and keeps the answer for the whole process, so later changes of PATH
    // do not alter it.
    static bool available = real_converter_run({"-version"});
    return available;
}

// ---------------------------------------------------------------- POSIX-only behaviour

namespace {

TEST_F(StandinTest, FallsBackToConvertWithTheSameArguments) {
    ASSERT_TRUE(standin_use_fallback());
    DecodeResult r = convert_decode(convertbridge(), "svg", {'<', 's', 'v', 'g', '/', '>'}, 2.0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{expected_call("convert", 192, "svg")}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StandinTest, ARelativeTmpdirIsTakenFromTheCurrentFolder) {
    // The converter works in the private folder: the names it is given must not depend on where
    // it stands.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    test_set_env("TMPDIR", "tmp");
    DecodeResult r = convert_decode(convertbridge(), "gif", {'G', 'I', 'F'});
    std::filesystem::current_path(before);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{expected_call("magick", 0, "gif")})) << "a folder in " << work << "/tmp";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StandinTest, WithoutTmpdirThePrivateFolderIsUnderTmp) {
    // Unset directly, since temp_folder_set with an empty name would bring back the original
    // TMPDIR. Clearing temp_base then makes the folder check expect /tmp.
    test_set_env("TMPDIR", nullptr);
    temp_base.clear();
    DecodeResult r = convert_decode(convertbridge(), "gif", {'G', 'I', 'F'});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{expected_call("magick", 0, "gif")})) << "a folder /tmp/brisalux_magick.*";
}

}  // namespace
