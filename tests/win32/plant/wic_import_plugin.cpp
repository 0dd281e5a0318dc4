// A plug-in that imports windowscodecs.dll, as a decoder through the system's codecs does: its
// registration makes (and drops) an imaging factory once, so a planted windowscodecs.dll taken
// in place of the system's notes the call. It registers one private extension and decodes nothing.
// Test use only; never shipped.
#include <string.h>
#include <windows.h>
#include <wincodec.h>

#include "plugin_api.h"

// Exported by windowscodecs.dll (the factory's creation without COM); the headers leave it out.
extern "C" HRESULT WINAPI WICCreateImagingFactory_Proxy(UINT sdk_version, IWICImagingFactory** factory);

PLUGIN_EXPORT PluginApi api;
PluginApi api = {};
PLUGIN_EXPORT const PluginFormat supported_formats[1] = {{0, 9, "planttest"}};

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info) {
    if (host) memcpy(&api, host, sizeof api);
    IWICImagingFactory* factory = nullptr;
    if (SUCCEEDED(WICCreateImagingFactory_Proxy(WINCODEC_SDK_VERSION, &factory)) && factory) factory->Release();
    info->priority = -5000;
    info->format_count = 1;
    info->formats = supported_formats;
}

PLUGIN_EXPORT int32_t load_image(const Str*, int64_t, const uint8_t*, double, PluginImage*) { return PLUGIN_DECLINED; }
