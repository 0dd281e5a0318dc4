// A stand-in for the system's file explorer, put in the tests' place of the Windows folder's
// explorer.exe, and beside a program or in the current folder where it must never be started:
// it writes the command line it was started with, in UTF-8, to explorer.record beside itself
// (whole or not at all: written aside, then renamed) and ends. Test tooling only; it calls the
// system directly.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    wchar_t record[MAX_PATH + 32], part[MAX_PATH + 32];
    lstrcpynW(record, path, (int)n + 1);
    lstrcatW(record, L"explorer.record");
    lstrcpyW(part, record);
    lstrcatW(part, L".part");

    const wchar_t* line = GetCommandLineW();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 1;
    char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)bytes);
    if (!text) return 1;
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text, bytes, nullptr, nullptr);

    HANDLE file = CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, (DWORD)(bytes - 1), &written, nullptr) && written == (DWORD)(bytes - 1);
    CloseHandle(file);
    if (!ok || !MoveFileExW(part, record, MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
