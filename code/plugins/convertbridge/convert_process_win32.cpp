// The converter run on Windows through Kernel32: the input copy and the output in a folder made
// for the call in the user's temporary folder and removed with all it holds afterwards, the
// converter found by its full path in the absolute folders of PATH (never in the current folder
// or the program's own) and started through the foundation's child-process unit by that path (no
// window) in the call's folder as its working folder, its standard input an empty pipe, its output
// drained (the start of what it says kept), its run bounded in time, and in a job that ends it
// (and what it started) when it outlives the bound or the viewer's process ends. Every path is
// UTF-8 inside the plug-in and UTF-16 at the wide-character calls, so a temporary folder with
// characters outside the ANSI code page works. One of the two platform files of the plug-in; it
// never looks at pixels.
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>
#include "convertbridge.h"
#include "foundation/os_process.h"

namespace {

void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);  // the host's log is unbuffered: keep the order of the lines
}

// UTF-8 text as NUL-terminated UTF-16 in the scratch arena, for the wide-character calls; null
// when the text is not UTF-8 or the arena is full.
wchar_t* wide(Str text) {
    int units = 0;
    if (text.len > 0) {
        if (text.len > INT32_MAX) return nullptr;
        units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data, (int)text.len, nullptr, 0);
        if (units <= 0) return nullptr;
    }
    // A new scratch block is zero-filled: the NUL is there already.
    wchar_t* out = (wchar_t*)api.scratch_realloc(nullptr, ((uint64_t)units + 1) * sizeof(wchar_t));
    if (out && units > 0 &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data, (int)text.len, out, units) != units)
        return nullptr;
    return out;
}

// UTF-16 text as UTF-8 in the scratch arena; the empty Str when it cannot be converted.
Str narrow(const wchar_t* text, int units) {
    if (units == 0) return convert_format("%s", "");
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return Str{};
    char* out = (char*)api.scratch_realloc(nullptr, (uint64_t)bytes + 1);
    if (!out || WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out, bytes, nullptr, nullptr) != bytes)
        return Str{};
    return Str{bytes, out};
}

// The user's temporary folder as UTF-8 with '/' separators and no trailing '/', in the scratch
// arena (possibly empty). False when there is none (or it cannot be converted).
bool temp_folder(Str* folder) {
    wchar_t path[261];
    DWORD len = GetTempPathW(sizeof path / sizeof path[0], path);
    if (len == 0 || len >= sizeof path / sizeof path[0]) return false;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
    for (DWORD i = 0; i < len; i++)
        if (path[i] == L'\\') path[i] = L'/';
    while (len > 0 && path[len - 1] == L'/') len--;
    *folder = narrow(path, (int)len);
    return folder->data != nullptr;
}

// The folder of one call: "brisalux_magick." and six characters from [0-9a-z] in the temporary
// folder, made anew for every call (CreateDirectoryW fails on a name that exists, so two
// processes, or two calls of one, never share one). The characters come from the process id,
// the performance counter and a count of the names tried.
constexpr int FOLDER_TRIES = 100;

int32_t make_call_folder(Str base, Str* folder, wchar_t** folder_w) {
    static uint64_t tried = 0;
    for (int attempt = 0; attempt < FOLDER_TRIES; attempt++) {
        LARGE_INTEGER counter = {};
        QueryPerformanceCounter(&counter);
        uint64_t mix = (uint64_t)counter.QuadPart ^ ((uint64_t)GetCurrentProcessId() << 40);
        mix ^= ++tried * 0x9E3779B97F4A7C15u;
        mix ^= mix >> 29;
        mix *= 0xBF58476D1CE4E5B9u;
        mix ^= mix >> 32;
        char suffix[7];
        for (int i = 0; i < 6; i++, mix /= 36) suffix[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[mix % 36];
        suffix[6] = 0;
        *folder = convert_format("%.*s/brisalux_magick.%s", (int)base.len, base.data, suffix);
        if (!folder->data) return CONVERT_OUT_OF_MEMORY;
        *folder_w = wide(*folder);
        if (!*folder_w) return CONVERT_OUT_OF_MEMORY;
        if (CreateDirectoryW(*folder_w, nullptr)) return CONVERT_OK;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return CONVERT_NO_TEMP_FOLDER;
}

// Removes every file of the call's folder (the converter may have written more than asked for),
// then the folder. A converter seen to have ended may hold its files and its working folder for
// some tens of milliseconds yet (Wine closes its handles after that): what cannot be deleted at
// once is tried again every CLEAR_PAUSE_MS, for up to CLEAR_PASSES passes.
constexpr int CLEAR_PAUSE_MS = 5, CLEAR_PASSES = 200;

void clear_call_folder(Str folder, const wchar_t* folder_w) {
    Str pattern = convert_format("%.*s/*", (int)folder.len, folder.data);
    wchar_t* pattern_w = pattern.data ? wide(pattern) : nullptr;
    for (int pass = 0; pass < CLEAR_PASSES; pass++) {
        if (pass > 0) Sleep(CLEAR_PAUSE_MS);
        WIN32_FIND_DATAW found;
        HANDLE search = pattern_w ? FindFirstFileW(pattern_w, &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const wchar_t* name = found.cFileName;
                if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
                int name_len = 0;
                while (name[name_len]) name_len++;
                Str name_utf8 = narrow(name, name_len);
                Str path = {};
                if (name_utf8.data) path = convert_format("%.*s/%s", (int)folder.len, folder.data, name_utf8.data);
                wchar_t* path_w = path.data ? wide(path) : nullptr;
                if (!path_w) continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveDirectoryW(path_w);  // the converter makes none; an empty one goes
                } else if (!DeleteFileW(path_w)) {
                    SetFileAttributesW(path_w, FILE_ATTRIBUTE_NORMAL);  // a read-only file
                    DeleteFileW(path_w);
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (RemoveDirectoryW(folder_w)) return;
        // Only a folder or file still held is waited for.
        DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_DIR_NOT_EMPTY && error != ERROR_ACCESS_DENIED) return;
    }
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

// The plug-in's lines for a converter that could not be started; command is the command in the
// form the user would type it (the program by its name).
void print_start_failure(DWORD error, Str command) {
    print_line("Error starting process (with callback path)!, %i (", (int)error);
    print_line(")\n");
    print_line("* command: (%.*s)\n", (int)command.len, command.data);
}

// Each piece of what the converter writes, for the start kept of it.
void keep_output(void* said, const char* piece, int64_t size) { convert_output_keep((ConvertOutput*)said, piece, size); }

// Start, drain and exit code of one converter run. CONVERT_OK when it exited with 0;
// CONVERT_NOT_INSTALLED when the program is not found; for another exit code, what its first
// line makes of the refusal (convert_refusal). argv starts with the program's full path, which
// leads its command line in quotes; shown is the same command with the program by its name, for
// the lines printed when it cannot start; folder is the call's folder, where it works.
int32_t run_converter(char** argv, Str shown, const char* folder) {
    OsProcessStart start = {};
    start.program = argv[0];
    start.argv = argv;
    // In the call's folder, so that a file's relative references (an SVG's images, say) are never
    // looked for from the viewer's working folder, where they could reach the user's files.
    start.folder = folder;
    start.flags = OS_PROCESS_END_AT_EXIT | OS_PROCESS_OUTPUT | OS_PROCESS_EMPTY_INPUT;
    OsProcess converter = {};
    OsProcessFailure failure = {};
    if (!os_process_start(&converter, &start, &failure)) {
        if (failure.step == OS_PROCESS_STEP_PIPES) {
            print_line("Failed %s\n", failure.call);
            return CONVERT_PROCESS_FAILED;
        }
        print_start_failure((DWORD)failure.error, shown);
        return failure.not_found ? CONVERT_NOT_INSTALLED : CONVERT_PROCESS_FAILED;
    }
    ConvertOutput said = {};
    int32_t code = 0, result = CONVERT_PROCESS_FAILED;
    OsProcessState end = os_process_wait(&converter, CONVERT_TIMEOUT, keep_output, &said, &code);
    if (end == OS_PROCESS_RUNNING) {
        os_process_end(&converter);
        os_process_wait(&converter, 5000, nullptr, nullptr, &code);  // its files stay open until it is gone
        print_line("Converter did not finish in %i ms and was ended\n", (int)CONVERT_TIMEOUT);
        result = CONVERT_TIMED_OUT;
    } else if (end == OS_PROCESS_WAIT_FAILED) {
        print_line("Error getting process return code!, %i\n", (int)code);
        print_line("%i\n", 255);
        os_process_end(&converter);
        os_process_wait(&converter, 5000, nullptr, nullptr, &code);
    } else if (code != 0) {
        print_line("Returned error code!, %i\n", (int)code);
        Str line = convert_output_first_line(&said);
        if (line.len > 0) print_line("* converter said: (%.*s)\n", (int)line.len, line.data);
        result = convert_refusal(line);
    } else {
        result = CONVERT_OK;
    }
    os_process_close(&converter);
    return result;
}

// Reads the converter's output into a scratch block.
int32_t read_output(const wchar_t* output, Str* bmp) {
    HANDLE file = CreateFileW(output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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

// The input copy, the converter's run and its output, all in the call's folder.
int32_t convert_in_folder(Str folder, const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp) {
    Str input =
        convert_format("%.*s/brisalux_magick_temp.%.*s", (int)folder.len, folder.data, (int)ext->len, ext->data);
    Str output = convert_format("%.*s/brisalux_magick_temp.bmp", (int)folder.len, folder.data);
    wchar_t* input_w = input.data ? wide(input) : nullptr;
    wchar_t* output_w = output.data ? wide(output) : nullptr;
    if (!input_w || !output_w) return CONVERT_OUT_OF_MEMORY;

    HANDLE file = CreateFileW(input_w, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CONVERT_INPUT_NOT_CREATED;
    bool written = size >= 0 && write_all(file, data, size);
    CloseHandle(file);
    if (!written) return CONVERT_INPUT_NOT_WRITTEN;

    Str shown = convert_command_line(CONVERT_PROGRAM, density, input, output);
    // A path of the longest kind, 32767 UTF-16 units, takes at most three UTF-8 bytes a unit.
    constexpr int64_t PROGRAM_BYTES = 3 * 32768;
    char* program = (char*)api.scratch_realloc(nullptr, PROGRAM_BYTES);
    if (!shown.data || !program) return CONVERT_OUT_OF_MEMORY;
    int32_t error = os_process_find(CONVERT_PROGRAM, program, PROGRAM_BYTES);
    if (error != 0) {
        print_start_failure((DWORD)error, shown);
        return CONVERT_NOT_INSTALLED;
    }
    char** argv = convert_command_argv(program, density, input, output);
    int32_t result = argv ? run_converter(argv, shown, folder.data) : CONVERT_OUT_OF_MEMORY;
    if (result == CONVERT_OK) result = read_output(output_w, bmp);
    return result;
}

}  // namespace

int32_t convert_to_bmp(const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp) {
    Str base = {};
    if (!temp_folder(&base)) return CONVERT_NO_TEMP_FOLDER;
    Str folder = {};
    wchar_t* folder_w = nullptr;
    int32_t result = make_call_folder(base, &folder, &folder_w);
    if (result != CONVERT_OK) return result;
    result = convert_in_folder(folder, ext, size, data, density, bmp);
    clear_call_folder(folder, folder_w);  // failures to delete are ignored
    return result;
}
