// The converter run on POSIX systems: the input copy and the output live in a private folder
// (mkdtemp, mode 0700) under $TMPDIR or /tmp, which is also the converter's working folder; the
// converter is found in the absolute folders of PATH and started by its full path with
// posix_spawn from an argument vector, never through a shell, drained (the start of what it says
// kept), and ended if it outlives CONVERT_TIMEOUT, or when the viewer exits while it runs. One of
// the two platform files of the plug-in; it never looks at pixels. Runs inside the host's lock of
// the plug-in, so the folder's path is never touched by two calls at once.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include "convertbridge.h"

extern char** environ;

namespace {

// The process group of the converter running now, 0 while none runs: the exit handler ends it.
std::atomic<pid_t> running_group{0};
std::atomic<bool> exit_handler_set{false};

// At the viewer's exit (a close while a conversion runs, say): the converter and whatever it
// started are ended, rather than left running for up to CONVERT_TIMEOUT with nobody waiting.
void end_running_converter() {
    pid_t group = running_group.exchange(0);
    if (group > 0) kill(-group, SIGKILL);
}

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

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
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

// The full path of program in the first absolute folder of PATH where it is an executable
// regular file, in the scratch arena. execvp's search would take an empty entry (and "." or any
// other relative one) as the current folder, where a folder of downloaded pictures could hold a
// planted program: only absolute entries are looked in. Without PATH, the system's default
// folders. 0, ENOENT when no folder holds it, EACCES when the only ones found cannot be run.
int find_on_path(const char* program, char** full) {
    const char* path = getenv("PATH");
    if (!path) path = "/bin:/usr/bin";
    int error = ENOENT;
    for (const char* entry = path;;) {
        const char* end = entry;
        while (*end && *end != ':') end++;
        size_t len = (size_t)(end - entry);
        if (len > 0 && entry[0] == '/') {
            Str candidate = convert_format("%.*s/%s", (int)len, entry, program);
            if (!candidate.data) return ENOMEM;
            struct stat st;
            if (stat(candidate.data, &st) == 0 && S_ISREG(st.st_mode)) {
                if (access(candidate.data, X_OK) == 0) {
                    *full = candidate.data;
                    return 0;
                }
                error = EACCES;
            }
        }
        if (!*end) return error;
        entry = end + 1;
    }
}

// Starts the program at the full path with the child's standard input on in_fd and both output
// streams on out_fd, in the private folder as its working folder, in a process group of its own
// (so that ending it ends whatever it started), with the default signal mask and SIGPIPE
// disposition whatever the viewer set. 0 or the error number.
int spawn(const char* path, char* const* argv, char* const* envp, int in_fd, int out_fd, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    // A file's relative references (an SVG's images, say) are looked for from the working
    // folder: never the viewer's, where they could reach the user's files.
    if (posix_spawn_file_actions_addchdir_np(&actions, private_folder) != 0) {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawn(pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

enum RunEnd { RUN_EXITED, RUN_TIMED_OUT, RUN_WAIT_FAILED };

// Reads the child's output in 4096-byte pieces until the pipe closes, keeping its start in said
// and dropping the rest, then waits for the child to end; both within the time bound. On
// time-out the child's process group is killed and the child reaped.
RunEnd drain_and_wait(pid_t pid, int out_fd, ConvertOutput* said, int* status, int* wait_error) {
    const int64_t deadline = now_ms() + CONVERT_TIMEOUT;
    char piece[4096];
    bool timed_out = false;
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p = {out_fd, POLLIN, 0};
        int ready = poll(&p, 1, (int)left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;  // cannot watch the pipe: only wait for the child
        if (ready == 0) continue;
        ssize_t n = read(out_fd, piece, sizeof piece);
        if (n > 0) convert_output_keep(said, piece, n);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) continue;
        break;  // end of output
    }
    while (!timed_out) {
        pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return RUN_EXITED;
        if (done < 0 && errno != EINTR) {
            *wait_error = errno;
            return RUN_WAIT_FAILED;
        }
        if (now_ms() >= deadline) {
            timed_out = true;
            break;
        }
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // in case it left its group
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return RUN_TIMED_OUT;
}

// Runs the converter on the input copy. CONVERT_OK when it exited with code 0; CONVERT_NOT_INSTALLED
// when neither program name is found on the PATH; for another exit code, what its first line
// makes of the refusal (convert_refusal).
int32_t run_converter(int32_t density, Str input, Str output) {
    char** argv = convert_command_argv(CONVERT_PROGRAM, density, input, output);
    char** fallback_argv = convert_command_argv(CONVERT_FALLBACK_PROGRAM, density, input, output);
    Str command = convert_command_line(CONVERT_PROGRAM, density, input, output);
    char** envp = converter_environment();
    if (!argv || !fallback_argv || !command.data || !envp) return CONVERT_OUT_OF_MEMORY;

    int child_out[2] = {-1, -1}, child_in[2] = {-1, -1};
    if (pipe2(child_out, O_CLOEXEC) != 0 || pipe2(child_in, O_CLOEXEC) != 0) {
        print_line("Failed CreatePipe\n");
        int* ends[] = {&child_out[0], &child_out[1], &child_in[0], &child_in[1]};
        for (int* fd : ends) close_fd(fd);
        return CONVERT_PROCESS_FAILED;
    }
    pid_t pid = 0;
    char* program = nullptr;
    int error = find_on_path(CONVERT_PROGRAM, &program);
    if (error == 0) error = spawn(program, argv, envp, child_in[0], child_out[1], &pid);
    bool not_found = false;
    if (error != 0) {
        char* fallback = nullptr;
        int fallback_error = find_on_path(CONVERT_FALLBACK_PROGRAM, &fallback);
        if (fallback_error == 0)
            fallback_error = spawn(fallback, fallback_argv, envp, child_in[0], child_out[1], &pid);
        if (fallback_error == 0) error = 0;
        not_found = error == ENOENT && fallback_error == ENOENT;
    }
    // The child's ends, and the input's write end: the child finds its standard input empty and
    // closed at once instead of waiting on it.
    close_fd(&child_out[1]);
    close_fd(&child_in[0]);
    close_fd(&child_in[1]);
    if (error != 0) {
        close_fd(&child_out[0]);
        print_line("Error starting process (with callback path)!, %i (", error);
        print_line(")\n");
        print_line("* command: (%.*s)\n", (int)command.len, command.data);
        return not_found ? CONVERT_NOT_INSTALLED : CONVERT_PROCESS_FAILED;
    }

    int status = 0, wait_error = 0;
    ConvertOutput said = {};
    running_group.store(pid);  // the child leads its own group
    RunEnd end = drain_and_wait(pid, child_out[0], &said, &status, &wait_error);
    running_group.store(0);
    close_fd(&child_out[0]);
    if (end == RUN_TIMED_OUT) {
        print_line("Converter did not finish in %i ms and was ended\n", (int)CONVERT_TIMEOUT);
        return CONVERT_TIMED_OUT;
    }
    if (end == RUN_WAIT_FAILED) {
        print_line("Error getting process return code!, %i\n", wait_error);
        print_line("%i\n", 255);
        return CONVERT_PROCESS_FAILED;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    if (code != 0) {
        print_line("Returned error code!, %i\n", code);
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
    if (!exit_handler_set.exchange(true)) atexit(end_running_converter);
    if (!folder_ready()) return CONVERT_NO_TEMP_FOLDER;
    int32_t result = convert_in_folder(ext, size, data, density, bmp);
    folder_clear();
    return result;
}
