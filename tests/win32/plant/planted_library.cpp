// A library planted under the names of system libraries (mscms.dll, shcore.dll,
// windowscodecs.dll) where a careless search would find it: it notes in the file that
// BRISALUX_PLANT_LOG names each time it is loaded ("loaded PATH") and each call of one of its
// functions ("called NAME PATH"), then fails the call. Test use only; never shipped.
#include <windows.h>

namespace {

HMODULE self_module = nullptr;

void note(const char* what) {
    wchar_t log_path[1024];
    DWORD units = GetEnvironmentVariableW(L"BRISALUX_PLANT_LOG", log_path, 1024);
    if (units == 0 || units >= 1024) return;
    char line[1400];
    int n = wsprintfA(line, "%s ", what);
    wchar_t self[MAX_PATH];
    DWORD len = GetModuleFileNameW(self_module, self, MAX_PATH);
    n += WideCharToMultiByte(CP_UTF8, 0, self, (int)len, line + n, (int)sizeof line - n - 2, nullptr, nullptr);
    line[n++] = '\n';
    HANDLE file = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)n, &written, nullptr);
    CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self_module = instance;
        note("loaded");
    }
    return TRUE;
}

// mscms.dll: what the colour management of the standard codec binds.
#define PLANT_FALSE(name) \
    extern "C" __declspec(dllexport) BOOL WINAPI name() { note("called " #name); return FALSE; }
#define PLANT_NULL(name) \
    extern "C" __declspec(dllexport) void* WINAPI name() { note("called " #name); return nullptr; }
PLANT_NULL(OpenColorProfileW)
PLANT_FALSE(CloseColorProfile)
PLANT_FALSE(GetColorProfileHeader)
PLANT_NULL(CreateMultiProfileTransform)
PLANT_FALSE(DeleteColorTransform)
PLANT_FALSE(TranslateBitmapBits)
PLANT_FALSE(GetStandardColorSpaceProfileW)

// shcore.dll and windowscodecs.dll: one function each that the viewer or a plug-in calls.
extern "C" __declspec(dllexport) HRESULT WINAPI GetDpiForMonitor(void*, int, UINT*, UINT*) {
    note("called GetDpiForMonitor");
    return E_FAIL;
}
extern "C" __declspec(dllexport) HRESULT WINAPI WICCreateImagingFactory_Proxy(UINT, void** factory) {
    note("called WICCreateImagingFactory_Proxy");
    if (factory) *factory = nullptr;
    return E_FAIL;
}
