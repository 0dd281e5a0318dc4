// Binds the system function table by name and sets the process-wide values derived from it,
// after narrowing where the process finds libraries. Runs once on the main thread before
// anything else (the late libraries: on first need); LoadLibraryA and GetProcAddress are the only
// system functions called here directly (and the one they find first), and nothing is unloaded.
#include "foundation/win32_api.h"
#include "foundation/os.h"
#include "foundation/str.h"

SystemApi sys;
OsProcessSystem os_process_system;

const char* const system_library_names[SYSTEM_LIBRARY_COUNT] = {
    "Kernel32.dll", "Shell32.dll", "User32.dll", "Gdi32.dll", "Shcore.dll", "Dwrite.dll",
};

const SystemApiEntry system_api_entries[] = {
#define SYSTEM_API_ENTRY(library, name, silent) {library, #name, silent, (void*)&sys.name},
    SYSTEM_API_LIST(SYSTEM_API_ENTRY)
#undef SYSTEM_API_ENTRY
};
const s64 system_api_entry_count = ARRAY_COUNT(system_api_entries);

namespace {

// Opens library number lib by its name and binds its entries.
void bind_library(const char* name, u64 lib, const SystemApiEntry* entries, s64 entry_count) {
    HMODULE module = LoadLibraryA(name);
    if (!module) return;
    for (s64 i = 0; i < entry_count; i++) {
        if (entries[i].library != lib) continue;
        FARPROC proc = GetProcAddress(module, entries[i].name);
        // All function pointers share one size and representation on this target.
        memcpy(entries[i].slot, &proc, sizeof proc);
        if (!proc && !entries[i].silent) log_printf("Failed to load function [%s]\n", entries[i].name);
    }
}

}  // namespace

void system_api_bind(const char* const* library_names, s64 library_count, const SystemApiEntry* entries, s64 entry_count) {
    // Every slot starts null, so an entry whose library is not opened (or not named) stays null.
    for (s64 i = 0; i < entry_count; i++) memset(entries[i].slot, 0, sizeof(FARPROC));
    for (s64 lib = 0; lib < library_count; lib++) bind_library(library_names[lib], (u64)lib, entries, entry_count);
}

bool restrict_library_search() {
    // Kernel32 is mapped into every process before its first instruction, so naming it here
    // finds that copy whatever the search order still is.
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    if (!kernel) return false;
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    FARPROC proc = GetProcAddress(kernel, "SetDefaultDllDirectories");
    SetDefaultDllDirectoriesFunction set_default = nullptr;
    memcpy(&set_default, &proc, sizeof proc);
    return set_default && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void load_system_api() {
    restrict_library_search();
    system_api_bind(system_library_names, SYSTEM_LIBRARIES_AT_START, system_api_entries, system_api_entry_count);
#define SYSTEM_API_TO_PROCESS_UNIT(library, name, silent) os_process_system.name = sys.name;
    OS_PROCESS_SYSTEM_LIST(SYSTEM_API_TO_PROCESS_UNIT, 0)
#undef SYSTEM_API_TO_PROCESS_UNIT

    LARGE_INTEGER frequency = {};
    counter_frequency = 1;
    if (sys.QueryPerformanceFrequency && sys.QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        counter_frequency = (u64)frequency.QuadPart;

    if (sys.GetSystemInfo) {
        SYSTEM_INFO info = {};
        sys.GetSystemInfo(&info);
        if (info.dwPageSize) page_size = info.dwPageSize;
    }
}

void system_api_bind_late() {
    // A local static is made once, by the first caller, while any other waits for it.
    static const bool bound = [] {
        for (u32 lib = SYSTEM_LIBRARIES_AT_START; lib < SYSTEM_LIBRARY_COUNT; lib++)
            bind_library(system_library_names[lib], lib, system_api_entries, system_api_entry_count);
        return true;
    }();
    (void)bound;
}
