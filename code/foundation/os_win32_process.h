// The Kernel32 functions the Windows child-process unit (os_win32_process.cpp) calls, and the
// table it calls them through. The viewer fills the table from its system function table (these
// names are part of SYSTEM_API_LIST, bound by name at start-up); a plug-in built with the unit
// links os_win32_process_imports.cpp, which fills it with the plug-in's own imports. Windows only;
// nothing here but the list, the table and the system's headers.
#pragma once
#include <windows.h>

// X(library, name, silent), with library the token given, as in SYSTEM_API_LIST.
#define OS_PROCESS_SYSTEM_LIST(X, library)          \
    X(library, MultiByteToWideChar, false)          \
    X(library, WideCharToMultiByte, false)          \
    X(library, GetStdHandle, false)                 \
    X(library, GetLastError, false)                 \
    X(library, HeapAlloc, false)                    \
    X(library, HeapFree, false)                     \
    X(library, GetProcessHeap, false)               \
    X(library, ResumeThread, false)                 \
    X(library, GetExitCodeProcess, false)           \
    X(library, CreateProcessW, false)               \
    X(library, CreateFileW, false)                  \
    X(library, CloseHandle, false)                  \
    X(library, ReadFile, false)                     \
    X(library, GetFileAttributesW, false)           \
    X(library, WaitForSingleObject, false)          \
    X(library, GetEnvironmentVariableW, false)      \
    X(library, CreatePipe, false)                   \
    X(library, SetHandleInformation, false)         \
    X(library, PeekNamedPipe, false)                \
    X(library, CreateJobObjectW, false)             \
    X(library, SetInformationJobObject, false)      \
    X(library, AssignProcessToJobObject, false)     \
    X(library, TerminateJobObject, false)           \
    X(library, TerminateProcess, false)             \
    X(library, GetTickCount64, false)

struct OsProcessSystem {
#define OS_PROCESS_SYSTEM_FIELD(library, name, silent) decltype(&::name) name;
    OS_PROCESS_SYSTEM_LIST(OS_PROCESS_SYSTEM_FIELD, 0)
#undef OS_PROCESS_SYSTEM_FIELD
};
// Filled before the first start (load_system_api in the viewer; at load in a plug-in).
extern OsProcessSystem os_process_system;
