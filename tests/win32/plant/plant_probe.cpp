// The control of the planting test: shows that the planted libraries are taken where the
// viewer's narrowed search is not in force. Started from the folder that holds the plants:
//   plant_probe mscms          LoadLibraryW("mscms.dll") with the usual search order, then a call
//   plant_probe plugin PATH    the plug-in at PATH loaded with its own folder searched first
//                              (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR), then its registration
// Exit 0 when the library loaded. Test use only; never shipped.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "plugin_api.h"

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && wcscmp(argv[1], L"mscms") == 0) {
        HMODULE library = LoadLibraryW(L"mscms.dll");
        if (!library) return 1;
        auto standard = (BOOL(WINAPI*)(void*, DWORD, void*, DWORD*))(void*)GetProcAddress(library, "GetStandardColorSpaceProfileW");
        if (!standard) return 2;
        wchar_t path[MAX_PATH];
        DWORD bytes = sizeof path;
        standard(nullptr, 0x73524742 /* 'sRGB' */, path, &bytes);
        return 0;
    }
    if (argc >= 3 && wcscmp(argv[1], L"plugin") == 0) {
        HMODULE plugin = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!plugin) return 1;
        auto init = (PluginInitFunction*)(void*)GetProcAddress(plugin, "init_1");
        if (!init) return 2;
        PluginApi host = {};
        PluginInfo info = {};
        init(&host, &info);
        return 0;
    }
    fprintf(stderr, "usage: plant_probe mscms | plugin PATH\n");
    return 64;
}
