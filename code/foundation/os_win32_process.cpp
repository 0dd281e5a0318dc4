// Child processes on Windows: CreateProcessW by the program's full path (lpApplicationName, so the
// system searches nothing) with the command line joined from the arguments, pipes made inheritable
// on the child's side only, a job for the child and what it starts (created suspended so that it
// is in the job before it can start anything), and a wait that drains the output pipe while it
// waits. Every Kernel32 call goes through os_process_system; blocks come from the process heap.
// Self-contained for the plug-in that links it too: no foundation file beyond base.h and the
// unit's own headers.
#include "os_process.h"
#include "os_win32_process.h"

namespace {

const OsProcessSystem& w = os_process_system;

enum : u8 { CHILD_RUNNING = 0, CHILD_EXITED = 1, CHILD_GONE = 2 };

struct Win32Process {
    HANDLE process;
    HANDLE job;     // null: outside any job of its own
    HANDLE output;  // the output pipe's read end; null without one, or once every writer closed it
    DWORD pid;
    u32 flags;
    s32 code;       // CHILD_EXITED: the exit code; CHILD_GONE: the error of the wait
    u8 state;       // CHILD_*
};
static_assert(sizeof(Win32Process) <= sizeof(OsProcess::storage), "OsProcess holds the child's record");
static_assert(alignof(Win32Process) <= alignof(OsProcess), "OsProcess is aligned for the child's record");

Win32Process* record(OsProcess* process) { return (Win32Process*)process->storage; }

void* heap_alloc(u64 size) { return w.HeapAlloc(w.GetProcessHeap(), 0, (SIZE_T)size); }
void heap_free(void* block) {
    if (block) w.HeapFree(w.GetProcessHeap(), 0, block);
}

void close_handle(HANDLE* handle) {
    if (*handle && *handle != INVALID_HANDLE_VALUE) w.CloseHandle(*handle);
    *handle = nullptr;
}

// NUL-terminated UTF-8 as NUL-terminated UTF-16 in a new heap block; null when it is not UTF-8 or
// the heap is full.
wchar_t* wide(const char* text) {
    int units = w.MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    wchar_t* out = (wchar_t*)heap_alloc((u64)units * sizeof(wchar_t));
    if (out && w.MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, units) != units) {
        heap_free(out);
        return nullptr;
    }
    return out;
}

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive and its root ("X:\", "X:/") or a share or device ("\\server\..."). "X:name" (the drive's
// current folder) and "\name" (the current drive's root) depend on where the process stands.
bool absolute(const wchar_t* path, size_t len) {
    if (len < 3) return false;
    wchar_t drive = (wchar_t)(path[0] | 0x20);
    if (drive >= L'a' && drive <= L'z' && path[1] == L':' && separator(path[2])) return true;
    return separator(path[0]) && separator(path[1]);
}

size_t wide_len(const wchar_t* text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

bool fail(OsProcessFailure* failure, OsProcessStep step, DWORD error, const char* call) {
    failure->step = step;
    failure->error = (s32)error;
    failure->call = call;
    failure->not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
}

// A word the C runtime's parser, and any other, reads as it stands: letters, digits and "-_.=".
bool plain(const char* arg) {
    if (!arg[0]) return false;
    for (const char* c = arg; *c; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
                  *c == '_' || *c == '.' || *c == '=';
        if (!ok) return false;
    }
    return true;
}

// The command line of argv as UTF-8 in a new heap block: the arguments joined with spaces, as
// they are (as_is) or each but a plain word in double quotes, with the backslashes before a quote
// (or before the closing quote) doubled and the quote escaped, so that CommandLineToArgvW and the
// C runtime give back exactly argv.
char* command_line(const char* const* argv, bool as_is) {
    u64 size = 1;
    for (const char* const* a = argv; *a; a++) size += 2 * strlen(*a) + 3;
    char* line = (char*)heap_alloc(size);
    if (!line) return nullptr;
    char* at = line;
    for (const char* const* a = argv; *a; a++) {
        if (a != argv) *at++ = ' ';
        if (as_is || plain(*a)) {
            size_t n = strlen(*a);
            memcpy(at, *a, n);
            at += n;
            continue;
        }
        *at++ = '"';
        for (const char* c = *a;; c++) {
            size_t backslashes = 0;
            while (*c == '\\') {
                backslashes++;
                c++;
            }
            if (!*c || *c == '"') {
                // Doubled before a quote, which then stands for itself, and before the closing one.
                for (size_t i = 0; i < 2 * backslashes; i++) *at++ = '\\';
                if (!*c) break;
                *at++ = '\\';
                *at++ = '"';
            } else {
                for (size_t i = 0; i < backslashes; i++) *at++ = '\\';
                *at++ = *c;
            }
        }
        *at++ = '"';
    }
    *at = 0;
    return line;
}

// The environment block of "NAME=value" entries: each as UTF-16 with its NUL, then one more NUL.
wchar_t* environment_block(const char* const* entries) {
    u64 units = 1;
    for (const char* const* e = entries; *e; e++) {
        int n = w.MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, *e, -1, nullptr, 0);
        if (n <= 0) return nullptr;
        units += (u64)n;
    }
    wchar_t* block = (wchar_t*)heap_alloc(units * sizeof(wchar_t));
    if (!block) return nullptr;
    wchar_t* at = block;
    for (const char* const* e = entries; *e; e++)
        at += w.MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, *e, -1, at, (int)(block + units - at));
    *at = 0;
    return block;
}

// Hands over what the pipe holds now, at most pieces pieces of it, without waiting for more.
void read_held(Win32Process* p, int pieces, void (*output)(void*, const char*, s64), void* context) {
    char piece[4096];
    while (p->output && pieces-- > 0) {
        DWORD available = 0, got = 0;
        if (!w.PeekNamedPipe(p->output, nullptr, 0, nullptr, &available, nullptr)) {
            close_handle(&p->output);  // every writer has closed its end
            return;
        }
        if (available == 0) return;
        if (!w.ReadFile(p->output, piece, available < sizeof piece ? available : (DWORD)sizeof piece, &got, nullptr)) {
            close_handle(&p->output);
            return;
        }
        if (output && got) output(context, piece, got);
    }
}

// A pipe of which only the child's end is inherited: the read end when child_reads, else the
// write end. False with failure filled, nothing left open.
bool child_pipe(HANDLE* read, HANDLE* write, bool child_reads, OsProcessFailure* failure) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!w.CreatePipe(read, write, &inherit, 0)) {
        *read = *write = nullptr;
        return fail(failure, OS_PROCESS_STEP_PIPES, w.GetLastError(), "CreatePipe");
    }
    if (!w.SetHandleInformation(child_reads ? *write : *read, HANDLE_FLAG_INHERIT, 0)) {
        DWORD error = w.GetLastError();
        close_handle(read);
        close_handle(write);
        return fail(failure, OS_PROCESS_STEP_PIPES, error, "SetHandleInformation");
    }
    return true;
}

}  // namespace

s32 os_process_find(const char* name, char* path, s64 cap) {
    if (!name || !name[0]) return ERROR_FILE_NOT_FOUND;
    for (const char* c = name; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':') return ERROR_FILE_NOT_FOUND;
    wchar_t* program = wide(name);
    if (!program) return ERROR_FILE_NOT_FOUND;
    size_t program_len = wide_len(program);
    static const wchar_t EXE[] = L".exe";
    bool has_exe = program_len >= 4;
    for (size_t i = 0; has_exe && i < 4; i++) has_exe = (wchar_t)(program[program_len - 4 + i] | 0x20) == EXE[i];
    size_t file_len = program_len + (has_exe ? 0 : 4);

    s32 result = ERROR_FILE_NOT_FOUND;
    DWORD units = w.GetEnvironmentVariableW(L"PATH", nullptr, 0);
    wchar_t* list = units ? (wchar_t*)heap_alloc(((u64)units + 1) * sizeof(wchar_t)) : nullptr;
    DWORD got = list ? w.GetEnvironmentVariableW(L"PATH", list, units) : 0;
    for (wchar_t* entry = list; entry && got > 0 && got < units;) {
        wchar_t* end = entry;
        while (*end && *end != L';') end++;
        const wchar_t* from = entry;
        size_t len = (size_t)(end - entry);
        if (len >= 2 && from[0] == L'"' && from[len - 1] == L'"') {
            from++;
            len -= 2;
        }
        bool quote_inside = false;  // no folder name holds one
        for (size_t i = 0; i < len; i++) quote_inside |= from[i] == L'"';
        if (!quote_inside && absolute(from, len)) {
            wchar_t* candidate = (wchar_t*)heap_alloc(((u64)len + file_len + 2) * sizeof(wchar_t));
            if (!candidate) break;
            memcpy(candidate, from, len * sizeof(wchar_t));
            size_t n = len;
            if (!separator(from[len - 1])) candidate[n++] = L'\\';
            memcpy(candidate + n, program, program_len * sizeof(wchar_t));
            n += program_len;
            if (!has_exe) {
                memcpy(candidate + n, EXE, 4 * sizeof(wchar_t));
                n += 4;
            }
            candidate[n] = 0;
            DWORD attributes = w.GetFileAttributesW(candidate);
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                int bytes = w.WideCharToMultiByte(CP_UTF8, 0, candidate, -1, nullptr, 0, nullptr, nullptr);
                if (bytes <= 0 || bytes > cap) {
                    result = ERROR_INSUFFICIENT_BUFFER;
                } else {
                    w.WideCharToMultiByte(CP_UTF8, 0, candidate, -1, path, bytes, nullptr, nullptr);
                    result = 0;
                }
                heap_free(candidate);
                break;
            }
            heap_free(candidate);
        }
        if (!*end) break;
        entry = end + 1;
    }
    heap_free(list);
    heap_free(program);
    return result;
}

bool os_process_start(OsProcess* process, const OsProcessStart* start, OsProcessFailure* failure) {
    OsProcessFailure ignored;
    if (!failure) failure = &ignored;
    *failure = OsProcessFailure{};
    if (!start->program || !start->argv || !start->argv[0])
        return fail(failure, OS_PROCESS_STEP_START, ERROR_INVALID_PARAMETER, "CreateProcessW");
    const u32 flags = start->flags;
    const bool group = flags & (OS_PROCESS_GROUP | OS_PROCESS_END_AT_EXIT);

    // The program by its full path: found on PATH when given by a bare name.
    wchar_t* program = wide(start->program);
    if (!program) return fail(failure, OS_PROCESS_STEP_FIND, ERROR_NO_UNICODE_TRANSLATION, nullptr);
    if (!absolute(program, wide_len(program))) {
        heap_free(program);
        for (const char* c = start->program; *c; c++)
            if (*c == '/' || *c == '\\' || *c == ':') return fail(failure, OS_PROCESS_STEP_FIND, ERROR_INVALID_NAME, nullptr);
        char found[4096];
        s32 error = os_process_find(start->program, found, sizeof found);
        if (error) return fail(failure, OS_PROCESS_STEP_FIND, (DWORD)error, nullptr);
        program = wide(found);
        if (!program) return fail(failure, OS_PROCESS_STEP_FIND, ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    // CreateProcessW may write into the command line: a block of its own.
    char* line_utf8 = command_line(start->argv, flags & OS_PROCESS_LINE_AS_IS);
    wchar_t* line = line_utf8 ? wide(line_utf8) : nullptr;
    heap_free(line_utf8);
    wchar_t* folder = start->folder ? wide(start->folder) : nullptr;
    wchar_t* environment = start->environment ? environment_block(start->environment) : nullptr;
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr, null_device = nullptr,
           job = nullptr;
    auto release = [&] {
        HANDLE* handles[] = {&out_read, &out_write, &in_read, &in_write, &null_device, &job};
        for (HANDLE* h : handles) close_handle(h);
        heap_free(program);
        heap_free(line);
        heap_free(folder);
        heap_free(environment);
    };
    if (!line || (start->folder && !folder) || (start->environment && !environment)) {
        release();
        return fail(failure, OS_PROCESS_STEP_START, ERROR_NOT_ENOUGH_MEMORY, "CreateProcessW");
    }

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (((flags & OS_PROCESS_OUTPUT) && !child_pipe(&out_read, &out_write, false, failure)) ||
        ((flags & OS_PROCESS_EMPTY_INPUT) && !child_pipe(&in_read, &in_write, true, failure))) {
        release();
        return false;
    }
    if ((flags & OS_PROCESS_QUIET_OUTPUT) && !(flags & OS_PROCESS_OUTPUT)) {
        null_device = w.CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (null_device == INVALID_HANDLE_VALUE) {
            DWORD error = w.GetLastError();
            null_device = nullptr;
            release();
            return fail(failure, OS_PROCESS_STEP_PIPES, error, "CreateFileW");
        }
    }
    bool std_handles = in_read || out_write || null_device;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (std_handles) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read ? in_read : w.GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_write ? out_write : null_device ? null_device : w.GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = out_write ? out_write : w.GetStdHandle(STD_ERROR_HANDLE);
    }
    if (group) {
        job = w.CreateJobObjectW(nullptr, nullptr);
        if (job && (flags & OS_PROCESS_END_AT_EXIT)) {
            // The system ends everything in the job when its last handle closes, and it closes
            // every handle of a process that ends, for whatever reason.
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (!w.SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
                close_handle(&job);
        }
    }
    DWORD creation = CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS;
    if (job) creation |= CREATE_SUSPENDED;  // in the job before it can start anything of its own
    if (environment) creation |= CREATE_UNICODE_ENVIRONMENT;
    PROCESS_INFORMATION started = {};
    if (!w.CreateProcessW(program, line, nullptr, nullptr, std_handles ? TRUE : FALSE, creation, environment, folder,
                          &startup, &started)) {
        DWORD error = w.GetLastError();
        release();
        return fail(failure, OS_PROCESS_STEP_START, error, "CreateProcessW");
    }
    if (job && !w.AssignProcessToJobObject(job, started.hProcess)) close_handle(&job);
    if (creation & CREATE_SUSPENDED) w.ResumeThread(started.hThread);
    w.CloseHandle(started.hThread);

    Win32Process* p = record(process);
    *p = Win32Process{};
    p->process = started.hProcess;
    p->job = job;
    p->output = out_read;
    p->pid = started.dwProcessId;
    p->flags = flags | (group ? (u32)OS_PROCESS_GROUP : 0u);
    p->state = CHILD_RUNNING;
    // The child's ends, and the input's write end: the child reads an empty input at once.
    job = nullptr;
    out_read = nullptr;
    release();
    return true;
}

s64 os_process_id(const OsProcess* process) { return ((const Win32Process*)process->storage)->pid; }

OsProcessState os_process_wait(OsProcess* process, s64 timeout_ms, void (*output)(void* context, const char* piece, s64 size),
                               void* context, s32* code) {
    Win32Process* p = record(process);
    const bool forever = timeout_ms < 0;
    const ULONGLONG deadline = forever ? 0 : w.GetTickCount64() + (ULONGLONG)timeout_ms;
    while (p->state == CHILD_RUNNING) {
        read_held(p, 64, output, context);
        DWORD left = INFINITE;
        if (!forever) {
            ULONGLONG now = w.GetTickCount64(), rest = now >= deadline ? 0 : deadline - now;
            left = rest > 0x7fffffff ? 0x7fffffff : (DWORD)rest;
        }
        // While the pipe is open, it is looked at again every few milliseconds so it never stays full.
        DWORD slice = p->output && left > 5 ? 5 : left;
        DWORD waited = w.WaitForSingleObject(p->process, slice);
        if (waited == WAIT_OBJECT_0) {
            read_held(p, 16, output, context);
            DWORD exit_code = 0;
            if (w.GetExitCodeProcess(p->process, &exit_code)) {
                p->state = CHILD_EXITED;
                p->code = (s32)exit_code;
            } else {
                p->state = CHILD_GONE;
                p->code = (s32)w.GetLastError();
            }
        } else if (waited == WAIT_FAILED) {
            p->state = CHILD_GONE;
            p->code = (s32)w.GetLastError();
        } else if (left == 0) {
            return OS_PROCESS_RUNNING;
        }
    }
    *code = p->code;
    return p->state == CHILD_EXITED ? OS_PROCESS_EXITED : OS_PROCESS_WAIT_FAILED;
}

void os_process_end(OsProcess* process) {
    Win32Process* p = record(process);
    if (!p->process) return;
    if (p->job) w.TerminateJobObject(p->job, 1);
    else w.TerminateProcess(p->process, 1);
}

void os_process_close(OsProcess* process) {
    Win32Process* p = record(process);
    if (!p->process) return;  // never started, or closed already
    if (p->flags & OS_PROCESS_GROUP) os_process_end(process);
    close_handle(&p->job);
    close_handle(&p->output);
    close_handle(&p->process);
    *p = Win32Process{};
}
