// The table of every Windows function the viewer calls, bound by name at start-up. Each
// function is named once, in SYSTEM_API_LIST (those of child processes in the list of their unit,
// os_win32_process.h, which it takes in); its pointer type comes from the system headers.
// Nothing outside this file and win32_api.cpp calls LoadLibraryA or GetProcAddress for the
// system libraries, and nothing calls a listed function except through `sys`.
#pragma once
#include <windows.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <dwrite.h>
#include "foundation/base.h"
#include "foundation/os_win32_process.h"

// The mingw headers do not declare this one; only its type is taken from here, never a link.
extern "C" WINBASEAPI BOOL WINAPI GetPhysicallyInstalledSystemMemory(PULONGLONG total_kib);

// The libraries, opened in this order with LoadLibraryA by these names. Those from
// SYSTEM_LIBRARIES_AT_START on are opened only when first needed (system_api_bind_late):
// DirectWrite costs a start more than the others together, and only a character the viewer's
// font lacks needs it.
enum SystemLibrary : u32 { LIB_KERNEL32, LIB_SHELL32, LIB_USER32, LIB_GDI32, LIB_SHCORE, LIB_DWRITE, SYSTEM_LIBRARY_COUNT };
constexpr u32 SYSTEM_LIBRARIES_AT_START = LIB_DWRITE;
extern const char* const system_library_names[SYSTEM_LIBRARY_COUNT];

// X(library, name, silent): silent lookups are of optional functions whose callers test the
// pointer and fall back; a missing one logs nothing. QueryPerformanceFrequency is optional too
// (counter_frequency falls back to 1) but its absence is logged.
#define SYSTEM_API_LIST(X)                              \
    OS_PROCESS_SYSTEM_LIST(X, LIB_KERNEL32)             \
    X(LIB_KERNEL32, WriteFile, false)                   \
    X(LIB_KERNEL32, GetPhysicallyInstalledSystemMemory, false) \
    X(LIB_KERNEL32, GetSystemInfo, false)               \
    X(LIB_KERNEL32, GetCommandLineW, false)             \
    X(LIB_KERNEL32, GetModuleFileNameW, false)          \
    X(LIB_KERNEL32, QueryPerformanceCounter, false)     \
    X(LIB_KERNEL32, QueryPerformanceFrequency, false)   \
    X(LIB_KERNEL32, SleepEx, false)                     \
    X(LIB_KERNEL32, HeapReAlloc, false)                 \
    X(LIB_KERNEL32, VirtualAlloc, false)                \
    X(LIB_KERNEL32, LoadLibraryExW, false)              \
    X(LIB_KERNEL32, FreeLibrary, false)                 \
    X(LIB_KERNEL32, InitializeCriticalSection, false)   \
    X(LIB_KERNEL32, EnterCriticalSection, false)        \
    X(LIB_KERNEL32, LeaveCriticalSection, false)        \
    X(LIB_KERNEL32, CreateThread, false)                \
    X(LIB_KERNEL32, GetFileSizeEx, false)               \
    X(LIB_KERNEL32, GetFileType, false)                 \
    X(LIB_KERNEL32, FindFirstFileW, false)              \
    X(LIB_KERNEL32, FindNextFileW, false)               \
    X(LIB_KERNEL32, FindClose, false)                   \
    X(LIB_KERNEL32, FileTimeToSystemTime, false)        \
    X(LIB_KERNEL32, SystemTimeToTzSpecificLocalTime, false) \
    X(LIB_KERNEL32, CreateDirectoryW, false)            \
    X(LIB_KERNEL32, CreateEventW, false)                \
    X(LIB_KERNEL32, SetEvent, false)                    \
    X(LIB_KERNEL32, ResetEvent, false)                  \
    X(LIB_KERNEL32, WaitForMultipleObjects, false)      \
    X(LIB_KERNEL32, ReadDirectoryChangesW, false)       \
    X(LIB_KERNEL32, GetOverlappedResult, false)         \
    X(LIB_KERNEL32, CancelIo, false)                    \
    X(LIB_KERNEL32, GetFileAttributesExW, false)        \
    X(LIB_KERNEL32, AttachConsole, false)               \
    X(LIB_KERNEL32, WriteConsoleW, false)               \
    X(LIB_KERNEL32, GetModuleHandleW, false)            \
    X(LIB_KERNEL32, GetFullPathNameW, false)            \
    X(LIB_KERNEL32, MoveFileW, false)                   \
    X(LIB_KERNEL32, DeleteFileW, false)                 \
    X(LIB_KERNEL32, GetWindowsDirectoryW, false)        \
    X(LIB_KERNEL32, GetUserDefaultLocaleName, true)     \
    X(LIB_KERNEL32, GlobalAlloc, false)                 \
    X(LIB_KERNEL32, GlobalLock, false)                  \
    X(LIB_KERNEL32, GlobalUnlock, false)                \
    X(LIB_KERNEL32, GlobalFree, false)                  \
    X(LIB_KERNEL32, LCMapStringEx, false)               \
    X(LIB_USER32, LoadCursorW, false)                   \
    X(LIB_USER32, MessageBoxW, false)                   \
    X(LIB_USER32, MessageBeep, true)                    \
    X(LIB_USER32, DialogBoxIndirectParamW, false)       \
    X(LIB_USER32, CreateDialogIndirectParamW, false)    \
    X(LIB_USER32, EndDialog, false)                     \
    X(LIB_USER32, GetDlgItem, false)                    \
    X(LIB_USER32, SendMessageW, false)                  \
    X(LIB_USER32, SetFocus, false)                      \
    X(LIB_USER32, SetCursor, false)                     \
    X(LIB_USER32, GetDC, false)                         \
    X(LIB_USER32, ReleaseDC, false)                     \
    X(LIB_USER32, RegisterClassExW, false)              \
    X(LIB_USER32, CreateWindowExW, false)               \
    X(LIB_USER32, DestroyWindow, false)                 \
    X(LIB_USER32, SetWindowLongPtrW, false)             \
    X(LIB_USER32, AdjustWindowRectEx, false)            \
    X(LIB_USER32, PeekMessageW, false)                  \
    X(LIB_USER32, MsgWaitForMultipleObjectsEx, false)   \
    X(LIB_USER32, TranslateMessage, false)              \
    X(LIB_USER32, DispatchMessageW, false)              \
    X(LIB_USER32, GetWindowLongPtrW, false)             \
    X(LIB_USER32, TrackMouseEvent, false)               \
    X(LIB_USER32, GetCursorPos, false)                  \
    X(LIB_USER32, SetCapture, false)                    \
    X(LIB_USER32, ReleaseCapture, false)                \
    X(LIB_USER32, GetSystemMetrics, false)              \
    X(LIB_USER32, GetDoubleClickTime, false)            \
    X(LIB_USER32, OpenClipboard, false)                 \
    X(LIB_USER32, EmptyClipboard, false)                \
    X(LIB_USER32, SetClipboardData, false)              \
    X(LIB_USER32, CloseClipboard, false)                \
    X(LIB_USER32, RegisterClipboardFormatW, false)      \
    X(LIB_USER32, GetMessageTime, false)                \
    X(LIB_USER32, DefWindowProcW, false)                \
    X(LIB_USER32, GetClientRect, false)                 \
    X(LIB_USER32, GetWindowRect, false)                 \
    X(LIB_USER32, ClientToScreen, false)                \
    X(LIB_USER32, IsZoomed, false)                      \
    X(LIB_USER32, IsIconic, false)                      \
    X(LIB_USER32, ShowWindow, false)                    \
    X(LIB_USER32, SetWindowPos, false)                  \
    X(LIB_USER32, GetWindowPlacement, false)            \
    X(LIB_USER32, SetWindowPlacement, false)            \
    X(LIB_USER32, MonitorFromWindow, false)             \
    X(LIB_USER32, SetWindowTextW, false)                \
    X(LIB_USER32, EnumDisplayMonitors, false)           \
    X(LIB_USER32, GetMonitorInfoW, false)               \
    X(LIB_USER32, EnumDisplaySettingsW, false)          \
    X(LIB_USER32, SetProcessDpiAwarenessContext, true)  \
    X(LIB_USER32, SetProcessDPIAware, true)             \
    X(LIB_USER32, GetDpiForWindow, true)                \
    X(LIB_USER32, AdjustWindowRectExForDpi, true)       \
    X(LIB_SHELL32, ExtractIconExW, true)                \
    X(LIB_SHELL32, DragAcceptFiles, false)              \
    X(LIB_SHELL32, DragQueryPoint, false)               \
    X(LIB_SHELL32, DragQueryFileW, false)               \
    X(LIB_SHELL32, DragFinish, false)                   \
    X(LIB_SHELL32, SHFileOperationW, false)             \
    X(LIB_SHELL32, SHGetFolderPathW, false)             \
    X(LIB_GDI32, CreateSolidBrush, false)               \
    X(LIB_GDI32, StretchDIBits, false)                  \
    X(LIB_GDI32, GetDeviceCaps, true)                   \
    X(LIB_GDI32, CreateFontW, false)                    \
    X(LIB_GDI32, DeleteObject, false)                   \
    X(LIB_GDI32, SelectObject, false)                   \
    X(LIB_GDI32, GetTextMetricsW, false)                \
    X(LIB_GDI32, GetTextExtentPoint32W, false)          \
    X(LIB_SHCORE, GetDpiForMonitor, true)               \
    X(LIB_DWRITE, DWriteCreateFactory, true)

// One pointer per listed function, null when its library or symbol was not found.
struct SystemApi {
#define SYSTEM_API_FIELD(library, name, silent) decltype(&::name) name;
    SYSTEM_API_LIST(SYSTEM_API_FIELD)
#undef SYSTEM_API_FIELD
};
extern SystemApi sys;

// One lookup: the symbol `name` of library number `library` is stored into the pointer at
// `slot` (null when it cannot be found). A failed lookup logs "Failed to load function [name]"
// unless silent; a library that did not open leaves its slots null and logs nothing.
struct SystemApiEntry {
    u32 library;  // index into the library names given to system_api_bind
    const char* name;
    bool silent;
    void* slot;   // address of a function pointer
};
extern const SystemApiEntry system_api_entries[];
extern const s64 system_api_entry_count;

// Opens each named library with LoadLibraryA, then binds every entry. Libraries are never closed.
void system_api_bind(const char* const* library_names, s64 library_count, const SystemApiEntry* entries, s64 entry_count);

// Makes System32 the only folder searched for a library named without a path, for this process
// and the libraries it loads later (plug-ins included): a DLL of a system library's name beside
// the executable, in the working folder or on the PATH is never picked up. False when the
// system lacks SetDefaultDllDirectories (before Windows 8) and the usual order stays.
bool restrict_library_search();

// restrict_library_search first; then binds `sys` from the system libraries of the start, hands
// the child-process unit its functions from it (os_process_system), then sets counter_frequency
// (1 when QueryPerformanceFrequency is missing or reports 0) and page_size. Called once, first.
void load_system_api();
// Binds the entries of the libraries load_system_api leaves for later, the first time it is
// called (from any thread); later calls return at once. Their slots stay null until then.
void system_api_bind_late();
