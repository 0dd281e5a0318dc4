// The converter run on POSIX systems: the input copy and the output live in a private folder
// (mkdtemp, mode 0700) under $TMPDIR or /tmp, which is also the converter's working folder; the
// converter is started through the foundation's child-process unit (found in the absolute folders
// of PATH, started by its full path from an argument vector, never through a shell), drained (the
// start of what it says kept), and ended with what it started if it outlives CONVERT_TIMEOUT, or
// when the viewer exits while it runs. One of the two platform files of the plug-in; it never
// looks at pixels. Runs inside the host's lock of the plug-in, so the folder's path is never
// touched by two calls at once.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "convertbridge.h"
#include "foundation/os_process.h"

extern char** environ;

namespace {

// The private folder of this process, or "" while there is none. Made on first need; removed
// at the end of a call once empty, and then made anew (with a new name) by the next call: the old
// name is never reused, since another user could take it in /tmp once it is gone.
char private_folder[4096];

bool folder_is_private(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool folder_ready() {
    if (private_folder[0] && folder_is_private(private_folder)) return true;
    private_folder[0] = 0;
    const char* base = getenv("TMPDIR");
    if (!base || !base[0]) base = "/tmp";
    size_t len = strlen(base);
    while (len > 1 && base[len - 1] == '/') len--;
    // The converter works inside the folder and is given its files by their full paths: a
    // relative TMPDIR is taken from the viewer's current folder, once, here.
    char here[sizeof private_folder] = "";
    if (base[0] != '/' && !getcwd(here, sizeof here)) return false;
    char name[sizeof private_folder];
    int n = snprintf(name, sizeof name, "%s%s%.*s/brisalux_magick.XXXXXX", here, here[0] ? "/" : "", (int)len, base);
    if (n < 0 || (size_t)n >= sizeof name) return false;
    if (!mkdtemp(name)) return false;  // mode 0700
    memcpy(private_folder, name, (size_t)n + 1);
    return true;
}

// Removes every file of the private folder (the converter may have written more than asked),
// then the folder itself when that leaves it empty.
void folder_clear() {
    if (!private_folder[0]) return;
    if (DIR* dir = opendir(private_folder)) {
        int fd = dirfd(dir);
        while (struct dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            unlinkat(fd, entry->d_name, 0);
        }
        closedir(dir);
    }
    if (rmdir(private_folder) == 0) private_folder[0] = 0;
}

// The plug-in's own lines go to standard error, beside the host's log.
void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);  // the host's log is unbuffered: keep the order of the lines
}

bool write_all(int fd, const uint8_t* data, int64_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size > (1 << 30) ? (1 << 30) : (size_t)size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

bool read_all(int fd, uint8_t* into, int64_t size) {
    while (size > 0) {
        ssize_t n = read(fd, into, size > (1 << 30) ? (1 << 30) : (size_t)size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= n;
    }
    return true;
}

// The plug-in's environment for the converter, with its temporary folder (TMPDIR, and ImageMagick's
// own MAGICK_TEMPORARY_PATH) moved into the private folder: ImageMagick 6 leaves a temporary file
// behind after every SVG, which the clean-up of the private folder then removes. Scratch arena.
char** converter_environment() {
    int64_t count = 0;
    for (char** e = environ; *e; e++) count++;
    char** envp = (char**)api.scratch_realloc(nullptr, (uint64_t)(count + 3) * sizeof(char*));
    Str tmpdir = convert_format("TMPDIR=%s", private_folder);
    Str magick_tmp = convert_format("MAGICK_TEMPORARY_PATH=%s", private_folder);
    if (!envp || !tmpdir.data || !magick_tmp.data) return nullptr;
    int64_t n = 0;
    envp[n++] = tmpdir.data;
    envp[n++] = magick_tmp.data;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "TMPDIR=", 7) != 0 && strncmp(*e, "MAGICK_TEMPORARY_PATH=", 22) != 0) envp[n++] = *e;
    envp[n] = nullptr;
    return envp;
}

// Each piece of what the converter writes, for the start kept of it.
void keep_output(void* said, const char* piece, int64_t size) { convert_output_keep((ConvertOutput*)said, piece, size); }

// Runs the converter on the input copy, in the private folder, its standard input an empty pipe
// and both output streams on one pipe, in a group of its own (so that ending it ends whatever it
// started) that is also ended when the viewer exits. CONVERT_OK when it exited with code 0;
// CONVERT_NOT_INSTALLED when neither program name is found on the PATH; for another exit code,
// what its first line makes of the refusal (convert_refusal).
int32_t run_converter(int32_t density, Str input, Str output) {
    char** argv = convert_command_argv(CONVERT_PROGRAM, density, input, output);
    char** fallback_argv = convert_command_argv(CONVERT_FALLBACK_PROGRAM, density, input, output);
    Str command = convert_command_line(CONVERT_PROGRAM, density, input, output);
    char** envp = converter_environment();
    if (!argv || !fallback_argv || !command.data || !envp) return CONVERT_OUT_OF_MEMORY;

    OsProcessStart start = {};
    start.program = CONVERT_PROGRAM;
    start.argv = argv;
    // A file's relative references (an SVG's images, say) are looked for from the working
    // folder: never the viewer's, where they could reach the user's files.
    start.folder = private_folder;
    start.environment = envp;
    start.flags = OS_PROCESS_END_AT_EXIT | OS_PROCESS_OUTPUT | OS_PROCESS_EMPTY_INPUT;
    OsProcess converter = {};
    OsProcessFailure failure = {};
    OsProcessFailure fallback_failure = {};
    bool started = os_process_start(&converter, &start, &failure);
    if (!started && failure.step != OS_PROCESS_STEP_PIPES) {
        start.program = CONVERT_FALLBACK_PROGRAM;
        start.argv = fallback_argv;
        started = os_process_start(&converter, &start, &fallback_failure);
    }
    if (!started && (failure.step == OS_PROCESS_STEP_PIPES || fallback_failure.step == OS_PROCESS_STEP_PIPES)) {
        print_line("Failed CreatePipe\n");
        return CONVERT_PROCESS_FAILED;
    }
    bool not_found = failure.not_found && fallback_failure.not_found;
    if (!started) {
        print_line("Error starting process (with callback path)!, %i (", (int)failure.error);
        print_line(")\n");
        print_line("* command: (%.*s)\n", (int)command.len, command.data);
        return not_found ? CONVERT_NOT_INSTALLED : CONVERT_PROCESS_FAILED;
    }

    ConvertOutput said = {};
    int32_t code = 0;
    OsProcessState end = os_process_wait(&converter, CONVERT_TIMEOUT, keep_output, &said, &code);
    if (end == OS_PROCESS_RUNNING) os_process_end(&converter);
    os_process_close(&converter);
    if (end == OS_PROCESS_RUNNING) {
        print_line("Converter did not finish in %i ms and was ended\n", (int)CONVERT_TIMEOUT);
        return CONVERT_TIMED_OUT;
    }
    if (end == OS_PROCESS_WAIT_FAILED) {
        print_line("Error getting process return code!, %i\n", (int)code);
        print_line("%i\n", 255);
        return CONVERT_PROCESS_FAILED;
    }
    if (code != 0) {
        print_line("Returned error code!, %i\n", (int)code);
        Str line = convert_output_first_line(&said);
        if (line.len > 0) print_line("* converter said: (%.*s)\n", (int)line.len, line.data);
        return convert_refusal(line);
    }
    return CONVERT_OK;
}

// Reads the converter's output into a scratch block.
int32_t read_output(Str output, Str* bmp) {
    int fd = open(output.data, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return CONVERT_OUTPUT_UNREADABLE;
    int32_t result = CONVERT_OUTPUT_UNREADABLE;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > INT32_MAX) {
            result = CONVERT_OUTPUT_TOO_LARGE;
        } else {
            uint8_t* block = (uint8_t*)api.scratch_realloc(nullptr, (uint64_t)st.st_size + 1);
            if (block && read_all(fd, block, st.st_size)) {
                *bmp = Str{(int64_t)st.st_size, (char*)block};
                result = CONVERT_OK;
            }
        }
    }
    close(fd);
    return result;
}

int32_t convert_in_folder(const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp) {
    Str input = convert_format("%s/brisalux_magick_temp.%.*s", private_folder, (int)ext->len, ext->data);
    Str output = convert_format("%s/brisalux_magick_temp.bmp", private_folder);
    if (!input.data || !output.data) return CONVERT_OUT_OF_MEMORY;

    int fd = open(input.data, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return CONVERT_INPUT_NOT_CREATED;
    bool written = size >= 0 && write_all(fd, data, size);
    if (close(fd) != 0) written = false;
    if (!written) return CONVERT_INPUT_NOT_WRITTEN;

    int32_t result = run_converter(density, input, output);
    unlink(input.data);
    if (result != CONVERT_OK) return result;
    return read_output(output, bmp);
}

}  // namespace

int32_t convert_to_bmp(const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp) {
    if (!folder_ready()) return CONVERT_NO_TEMP_FOLDER;
    int32_t result = convert_in_folder(ext, size, data, density, bmp);
    folder_clear();
    return result;
}
