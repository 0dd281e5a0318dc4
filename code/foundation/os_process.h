// Child processes, the one way the viewer and its converter plug-in start a program: from an
// argument array, never through a shell, the program found in the absolute folders of PATH only;
// its output through a pipe, a wait with a time limit, and its end together with what it started.
// Part of the OS seam, but a unit of its own (os_posix_process.cpp, os_win32_process.cpp): it uses
// nothing of the foundation beyond base.h, neither its allocator nor its log, so that a plug-in can
// be built with it. It never reads or changes the caller's signal handlers.
#pragma once
#include "base.h"

// One child, from os_process_start to os_process_close. Used by one thread at a time.
struct OsProcess {
    alignas(8) u8 storage[64];
};

// What os_process_start is to do.
enum : u32 {
    // The child leads a group of its own (a process group on POSIX, a job on Windows) that holds
    // whatever it starts: os_process_end ends the whole group, and os_process_close ends what is
    // left of it.
    OS_PROCESS_GROUP = 1u << 0,
    // As OS_PROCESS_GROUP, and the group is ended as well when this process exits (or, for a
    // plug-in's child, when the plug-in is unloaded) while the child is not closed.
    OS_PROCESS_END_AT_EXIT = 1u << 1,
    // Standard output and standard error go into one pipe, read by os_process_wait.
    OS_PROCESS_OUTPUT = 1u << 2,
    // Standard output goes to the null device; standard error stays this process's.
    OS_PROCESS_QUIET_OUTPUT = 1u << 3,
    // Standard input is a pipe that is closed at once: the child reads an empty input.
    OS_PROCESS_EMPTY_INPUT = 1u << 4,
    // Windows hands a program one command line, which the program splits itself: with this flag
    // the arguments are joined with single spaces as they are, for a program that splits its line
    // by rules of its own (explorer's /select,"path"). Without it every argument but a plain word
    // of letters, digits and "-_.=" is quoted by the C runtime's rules. Nothing changes on POSIX.
    OS_PROCESS_LINE_AS_IS = 1u << 5,
};

struct OsProcessStart {
    // An absolute path, or a bare name that os_process_find looks up. Anything else (a relative
    // path) is not started.
    const char* program;
    // The arguments, argv[0] first (the name the program is told it has), ending with a null.
    const char* const* argv;
    // The working folder, absolute; null: this process's.
    const char* folder;
    // "NAME=value" entries ending with a null; null: this process's own environment.
    const char* const* environment;
    u32 flags;  // OS_PROCESS_*
};

// Why a start failed.
enum OsProcessStep : u8 {
    OS_PROCESS_STEP_FIND = 1,   // no runnable program of that name in the absolute folders of PATH
    OS_PROCESS_STEP_PIPES = 2,  // the pipes or the null device could not be had
    OS_PROCESS_STEP_START = 3,  // the system refused to start it
};
struct OsProcessFailure {
    OsProcessStep step;
    // The program is not there at all (ENOENT on POSIX, a file or path not found on Windows),
    // at this step or in the system's start; false for every other reason.
    bool not_found;
    s32 error;         // the system's number: errno on POSIX, GetLastError on Windows
    const char* call;  // the system call that failed, as the system names it ("CreatePipe");
                       // null at OS_PROCESS_STEP_FIND
};

// Resolves name (no folder part) to the full path of the first match in the absolute folders of
// PATH (without PATH, /bin and /usr/bin on POSIX, nothing on Windows), written NUL-terminated into
// path[0, cap). Empty entries, "." and every other relative entry are passed over: they would
// name the current folder, where a folder of downloaded pictures could hold a planted program. A
// match is, on POSIX, an executable regular file; on Windows a file that is not a folder, named
// name with ".exe" after it unless it ends in ".exe" already, in an entry that is a drive's root
// or below it, or a share ("C:\x", "\\server\x"; one in double quotes is taken without them).
// Returns 0, or the system's number for "not found" (ENOENT, ERROR_FILE_NOT_FOUND; on POSIX
// EACCES when only files that cannot be run were found), or for a path longer than cap.
s32 os_process_find(const char* name, char* path, s64 cap);

// Starts the program with the signal mask empty and SIGPIPE and SIGCHLD at their defaults on
// POSIX, without a window on Windows. True with process running (it must be closed); false with
// process untouched and failure (when not null) saying why. With OS_PROCESS_GROUP on Windows, a
// job the system refuses leaves the child outside any job: it still starts, and os_process_end
// then ends the child alone.
bool os_process_start(OsProcess* process, const OsProcessStart* start, OsProcessFailure* failure);

// The system's number for the child (its pid), for the log and the tests.
s64 os_process_id(const OsProcess* process);

// What os_process_wait saw.
enum OsProcessState : u8 {
    OS_PROCESS_RUNNING = 0,      // the time limit passed while it ran
    OS_PROCESS_EXITED = 1,       // it ended; *code holds its exit code
    OS_PROCESS_WAIT_FAILED = 2,  // its end cannot be known; *code holds the system's number
};
constexpr s64 OS_PROCESS_FOREVER = -1;
// Waits at most timeout_ms (0: only a look; OS_PROCESS_FOREVER) for the child to end, handing what
// it writes on its output pipe (OS_PROCESS_OUTPUT) to output, in pieces of at most 4096 bytes, as
// it comes. Once it has ended, what the pipe holds then is handed over too (up to 64 KiB: a
// process it started may go on writing) and the wait returns: it never waits for a pipe that a
// process the child started keeps open. The exit code is the child's own, and 128 + the signal's
// number for a child that a signal ended on POSIX. A child that ended stays ended for later calls.
OsProcessState os_process_wait(OsProcess* process, s64 timeout_ms, void (*output)(void* context, const char* piece, s64 size),
                               void* context, s32* code);

// Ends the child at once (SIGKILL; TerminateProcess), and with OS_PROCESS_GROUP everything in its
// group. Never waits: os_process_wait sees the end.
void os_process_end(OsProcess* process);

// Lets go of the child: with OS_PROCESS_GROUP ends what is left of its group first (a child that
// still runs included) and collects the child's end. A child without a group that still runs goes
// on on its own (on POSIX nothing collects it any more: wait for it first there).
void os_process_close(OsProcess* process);
