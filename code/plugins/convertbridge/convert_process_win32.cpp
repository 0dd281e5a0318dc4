// The converter run on Windows through Kernel32: the input copy and the output under fixed names
// in the user's temporary folder, the converter started with CreateProcessA on one command line
// (no window), its standard input an empty pipe, its output drained, its run bounded in time.
// One of the two platform files of the plug-in; it never looks at pixels.
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include "convertbridge.h"

namespace {

void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);  // the host's log is unbuffered: keep the order of the lines
}

// The user's temporary folder with '/' separators and no trailing '/', in the scratch arena
// (possibly empty); the empty Str with a null pointer when there is none.
bool temp_folder(Str* folder) {
    char path[261];
    DWORD len = GetTempPathA(sizeof path, path);
    if (len == 0 || len >= sizeof path) return false;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    for (DWORD i = 0; i < len; i++)
        if (path[i] == '\\') path[i] = '/';
    while (len > 0 && path[len - 1] == '/') len--;
    *folder = convert_format("%.*s", (int)len, path);
    return folder->data != nullptr;
}

// A single ReadFile or WriteFile moves at most a 32-bit count: larger files go in pieces.
constexpr int64_t PIECE = 1 << 30;

bool write_all(HANDLE file, const uint8_t* data, int64_t size) {
    while (size > 0) {
        DWORD want = (DWORD)(size > PIECE ? PIECE : size), done = 0;
        if (!WriteFile(file, data, want, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

bool read_all(HANDLE file, uint8_t* into, int64_t size) {
    while (size > 0) {
        DWORD want = (DWORD)(size > PIECE ? PIECE : size), done = 0;
        if (!ReadFile(file, into, want, &done, nullptr) || done == 0) return false;
        into += done;
        size -= done;
    }
    return true;
}

void close_handle(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

enum RunEnd { RUN_EXITED, RUN_TIMED_OUT, RUN_WAIT_FAILED };

// Reads and drops whatever the child writes, in 4096-byte pieces, while waiting for it to end;
// ends it when it runs past the time bound.
RunEnd drain_and_wait(HANDLE process, HANDLE output) {
    const ULONGLONG deadline = GetTickCount64() + (ULONGLONG)CONVERT_TIMEOUT;
    char piece[4096];
    bool pipe_open = true;
    for (;;) {
        DWORD available = 0;
        while (pipe_open) {
            if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr)) {
                pipe_open = false;  // every writer has closed its end
                break;
            }
            if (available == 0) break;
            DWORD got = 0;
            if (!ReadFile(output, piece, available < sizeof piece ? available : sizeof piece, &got, nullptr)) {
                pipe_open = false;
                break;
            }
        }
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        DWORD left = (DWORD)(deadline - now);
        // While the pipe is open, look at it again every few milliseconds so it never stays full.
        DWORD wait = WaitForSingleObject(process, pipe_open && left > 5 ? 5 : left);
        if (wait == WAIT_OBJECT_0) return RUN_EXITED;
        if (wait == WAIT_FAILED) return RUN_WAIT_FAILED;
    }
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);  // its files stay open until it is gone
    return RUN_TIMED_OUT;
}

// Pipes, start, drain and exit code of one converter run. CONVERT_OK when it exited with 0.
int32_t run_converter(Str command) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    PROCESS_INFORMATION process = {};
    int32_t result = CONVERT_PROCESS_FAILED;

    if (!CreatePipe(&out_read, &out_write, &inherit, 0)) {
        print_line("Failed CreatePipe\n");
    } else if (!SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0)) {
        print_line("Failed SetHandleInformation\n");
    } else if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        print_line("Failed CreatePipe\n");
    } else if (!SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0)) {
        print_line("Failed SetHandleInformation\n");
    } else {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read;
        startup.hStdOutput = out_write;
        startup.hStdError = out_write;
        if (!CreateProcessA(nullptr, command.data, nullptr, nullptr, TRUE, CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS,
                            nullptr, nullptr, &startup, &process)) {
            print_line("Error starting process (with callback path)!, %i (", (int)GetLastError());
            print_line(")\n");
            print_line("* command: (%.*s)\n", (int)command.len, command.data);
        } else {
            // The child's ends, and the input's write end: the child finds its standard input
            // empty and closed at once instead of waiting on it.
            close_handle(&out_write);
            close_handle(&in_read);
            close_handle(&in_write);
            RunEnd end = drain_and_wait(process.hProcess, out_read);
            DWORD code = 0;
            if (end == RUN_TIMED_OUT) {
                print_line("Converter did not finish in %i ms and was ended\n", (int)CONVERT_TIMEOUT);
                result = CONVERT_TIMED_OUT;
            } else if (end == RUN_WAIT_FAILED || !GetExitCodeProcess(process.hProcess, &code)) {
                print_line("Error getting process return code!, %i\n", (int)GetLastError());
                print_line("%i\n", 255);
                if (end == RUN_WAIT_FAILED) {
                    TerminateProcess(process.hProcess, 1);
                    WaitForSingleObject(process.hProcess, 5000);
                }
            } else if (code != 0) {
                print_line("Returned error code!, %i\n", (int)code);
            } else {
                result = CONVERT_OK;
            }
        }
    }
    close_handle(&process.hProcess);
    close_handle(&process.hThread);
    HANDLE* ends[] = {&out_read, &out_write, &in_read, &in_write};
    for (HANDLE* handle : ends) close_handle(handle);
    return result;
}

// Reads the converter's output into a scratch block.
int32_t read_output(Str output, Str* bmp) {
    HANDLE file = CreateFileA(output.data, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CONVERT_OUTPUT_UNREADABLE;
    int32_t result = CONVERT_OUTPUT_UNREADABLE;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(file, &size)) {
        if (size.QuadPart > INT32_MAX) {
            result = CONVERT_OUTPUT_TOO_LARGE;
        } else {
            uint8_t* block = (uint8_t*)api.scratch_realloc(nullptr, (uint64_t)size.QuadPart + 1);
            if (block && read_all(file, block, size.QuadPart)) {
                *bmp = Str{(int64_t)size.QuadPart, (char*)block};
                result = CONVERT_OK;
            }
        }
    }
    CloseHandle(file);
    return result;
}

}  // namespace

int32_t convert_to_bmp(const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp) {
    Str folder = {};
    if (!temp_folder(&folder)) return CONVERT_NO_TEMP_FOLDER;
    Str input = convert_format("%.*s/brisalux_magick_temp.%.*s", (int)folder.len, folder.data, (int)ext->len, ext->data);
    Str output = convert_format("%.*s/brisalux_magick_temp.bmp", (int)folder.len, folder.data);
    if (!input.data || !output.data) return CONVERT_OUT_OF_MEMORY;

    HANDLE file = CreateFileA(input.data, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CONVERT_INPUT_NOT_CREATED;
    bool written = size >= 0 && write_all(file, data, size);
    CloseHandle(file);
    if (!written) {
        DeleteFileA(input.data);
        return CONVERT_INPUT_NOT_WRITTEN;
    }

    Str command = convert_command_line(CONVERT_PROGRAM, density, input, output);
    int32_t result = command.data ? run_converter(command) : CONVERT_OUT_OF_MEMORY;
    DeleteFileA(input.data);  // a failed delete is ignored, here and below
    if (result == CONVERT_OK) result = read_output(output, bmp);
    DeleteFileA(output.data);  // also whatever a failed or ended converter wrote
    return result;
}
