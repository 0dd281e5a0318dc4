// The program the child-process tests start, built natively and for Windows: one binary that does
// what its first argument says, the rest being that mode's arguments. It starts its own children
// through the same unit (linked here as a plug-in links it), by its own path, which the tests
// give as argv[0].
//   say TEXT                write TEXT to standard output
//   exit CODE               exit with CODE
//   noisy BYTES             write BYTES 'x' to standard output, then "end" and a line end to
//                           standard error
//   args ARG...             write every ARG on a line of its own, as it arrived
//   where                   write the working folder
//   self                    write the path of this program's file
//   env NAME                write the variable's value, or "<unset>"
//   quiet FILE              write to FILE whether standard output is the null device
//   sleep SECONDS           sleep, then exit 0
//   mark STARTED MARKER SECONDS
//                           create STARTED, sleep SECONDS, create MARKER
//   family STARTED MARKER SECONDS
//                           start "mark" with the same arguments, wait for STARTED, sleep a minute
//   leave FLAGS STARTED MARKER SECONDS
//                           start "mark" with the OS_PROCESS_* FLAGS (a number), wait for STARTED,
//                           and exit at once
//   linger SECONDS          start "sleep SECONDS", which keeps standard output, say "bye", exit 0
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "foundation/os_process.h"

namespace {

bool touch(const char* path) {
    FILE* f = fopen(path, "wb");
    return f && fclose(f) == 0;
}

bool exists(const char* path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Starts this program in mode with args (null-terminated), with the flags; false when it cannot.
bool start_self(const char* self, const char* const* args, u32 flags) {
    const char* argv[8] = {self};
    int n = 1;
    for (const char* const* a = args; *a && n < 7; a++) argv[n++] = *a;
    argv[n] = nullptr;
    OsProcessStart start = {};
    start.program = self;
    start.argv = argv;
    start.flags = flags;
    OsProcess child = {};
    if (!os_process_start(&child, &start, nullptr)) return false;
    // Left to run: the record goes, the child stays (a group is ended only by os_process_close,
    // which is not called here, or at exit).
    return true;
}

// Waits up to ten seconds for the file.
bool wait_for(const char* path) {
    for (int i = 0; i < 1000 && !exists(path); i++) sleep_seconds(0.01);
    return exists(path);
}

std::string own_path() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).string();
#else
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
#endif
}

bool stdout_is_null() {
#ifdef _WIN32
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
#else
    struct stat out, null_device;
    return fstat(1, &out) == 0 && stat("/dev/null", &null_device) == 0 && S_ISCHR(out.st_mode) &&
           out.st_rdev == null_device.st_rdev;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 100;
    std::string mode = argv[1];
    if (mode == "say" && argc == 3) {
        fputs(argv[2], stdout);
    } else if (mode == "exit" && argc == 3) {
        return atoi(argv[2]);
    } else if (mode == "noisy" && argc == 3) {
        std::string bytes((size_t)atol(argv[2]), 'x');
        fwrite(bytes.data(), 1, bytes.size(), stdout);
        fflush(stdout);
        fputs("end\n", stderr);
    } else if (mode == "args") {
        for (int i = 2; i < argc; i++) printf("%s\n", argv[i]);
    } else if (mode == "where" && argc == 2) {
        std::error_code error;
        fputs(std::filesystem::current_path(error).string().c_str(), stdout);
    } else if (mode == "self" && argc == 2) {
        fputs(own_path().c_str(), stdout);
    } else if (mode == "env" && argc == 3) {
        const char* value = getenv(argv[2]);
        fputs(value ? value : "<unset>", stdout);
    } else if (mode == "quiet" && argc == 3) {
        bool null_device = stdout_is_null();
        FILE* f = fopen(argv[2], "wb");
        if (!f) return 101;
        fputs(null_device ? "null" : "other", f);
        fclose(f);
        puts("this goes nowhere");
    } else if (mode == "sleep" && argc == 3) {
        sleep_seconds(atof(argv[2]));
    } else if (mode == "mark" && argc == 5) {
        if (!touch(argv[2])) return 102;
        sleep_seconds(atof(argv[4]));
        touch(argv[3]);
    } else if (mode == "family" && argc == 5) {
        const char* args[] = {"mark", argv[2], argv[3], argv[4], nullptr};
        if (!start_self(argv[0], args, 0) || !wait_for(argv[2])) return 103;
        sleep_seconds(60);
    } else if (mode == "leave" && argc == 6) {
        const char* args[] = {"mark", argv[3], argv[4], argv[5], nullptr};
        if (!start_self(argv[0], args, (u32)atol(argv[2])) || !wait_for(argv[3])) return 104;
    } else if (mode == "linger" && argc == 3) {
        const char* args[] = {"sleep", argv[2], nullptr};
        if (!start_self(argv[0], args, 0)) return 105;
        fputs("bye", stdout);
    } else {
        return 100;
    }
    fflush(stdout);
    return 0;
}
