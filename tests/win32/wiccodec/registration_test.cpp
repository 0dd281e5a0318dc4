// Registration: the plug-in registers, at priority 0, what the system's WIC decoders list as
// their extensions (as the interface takes them: lower-case letters and digits), PNG and APNG
// excepted, which stay with the standard codec; the list stays the same for the life of the
// process.
#include <windows.h>
#include <wincodec.h>

#include <set>

#include "wic_test.h"

namespace {

// Every extension the installed decoders list, asked of WIC by the test itself.
std::set<std::string> installed_decoder_extensions() {
    std::set<std::string> found;
    // S_OK and S_FALSE both count as success and each needs its own CoUninitialize. When the
    // thread already has an apartment of another kind the call fails; COM is usable all the same,
    // and nothing may be undone at the end.
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IEnumUnknown* components = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void**)&factory)) &&
        SUCCEEDED(factory->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, &components))) {
        IUnknown* component = nullptr;
        ULONG fetched = 0;
        while (components->Next(1, &component, &fetched) == S_OK) {
            IWICBitmapCodecInfo* info = nullptr;
            // The buffer starts zeroed and the call is offered one unit less than it holds, so the
            // scan below finds a terminator. A decoder whose list cannot be read is passed over.
            wchar_t list[4096] = {};
            UINT units = 0;
            if (SUCCEEDED(component->QueryInterface(IID_IWICBitmapCodecInfo, (void**)&info)) &&
                SUCCEEDED(info->GetFileExtensions(4095, list, &units))) {
                std::string ext;
                // The terminator is handled as one more separator, so the last extension is kept
                // too: ".JPG,.jpeg" gives "jpg" at the comma and "jpeg" at the end. Dots are
                // dropped, and an empty piece between two separators is not inserted.
                for (const wchar_t* p = list;; p++) {
                    if (*p == 0 || *p == L',' || *p == L';') {
                        // The interface takes letters and digits only.
                        bool plain = !ext.empty();
                        for (char c : ext) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
                        if (plain) found.insert(ext);
                        ext.clear();
                        if (*p == 0) break;
                    } else if (*p != L'.') {
                        ext += (char)tolower((int)*p);
                    }
                }
            }
            // Still null when QueryInterface failed; otherwise it is released here even if reading
            // the list failed.
            if (info) info->Release();
            component->Release();
        }
    }
    // Interfaces go before CoUninitialize, which may unload the libraries their code lives in.
    if (components) components->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(apartment)) CoUninitialize();
    return found;
}

// Dereferences wic_plugin() unchecked, so a test must assert that it is not null first. Being a
// set, the result merges repeated extensions.
std::set<std::string> registered() {
    std::set<std::string> names;
    const PluginInfo& info = wic_plugin()->info;
    for (int64_t i = 0; i < info.format_count; i++) names.insert(std::string(info.formats[i].ext, (size_t)info.formats[i].ext_len));
    return names;
}

TEST(WicRegistration, TheInstalledDecodersExtensionsAreRegistered) {
    ASSERT_NE(wic_plugin(), nullptr);
    const PluginInfo& info = wic_plugin()->info;
    EXPECT_EQ(info.priority, 0);
    for (int64_t i = 0; i < info.format_count; i++) {
        const PluginFormat& format = info.formats[i];
        std::string ext(format.ext, (size_t)format.ext_len);
        EXPECT_EQ(format.flags, 0u) << ext;
        // Equal lengths mean that the text is terminated right at ext_len and has no zero byte
        // inside.
        EXPECT_EQ(strlen(format.ext), (size_t)format.ext_len) << ext;
        for (char c : ext) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << ext;
    }
    std::set<std::string> names = registered();
    // Two entries with one name would leave the set smaller than format_count.
    EXPECT_EQ(names.size(), (size_t)info.format_count) << "an extension registered twice";

    std::set<std::string> expected = installed_decoder_extensions();
    // Without this, a failed enumeration and a plug-in registering nothing would compare equal
    // below.
    ASSERT_FALSE(expected.empty()) << "the test found no WIC decoders";
    expected.erase("png");
    expected.erase("apng");
    EXPECT_EQ(names, expected);
    for (const char* always : {"jpg", "jpeg", "gif", "tif", "tiff", "ico", "bmp", "dds", "jxr"})
        EXPECT_TRUE(names.count(always)) << always;
}

TEST(WicRegistration, ASecondRegistrationGivesTheSameList) {
    ASSERT_NE(wic_plugin(), nullptr);
    PluginInfo again = {};
    wic_plugin()->init_1(&host_table, &again);
    // Compares the pointers, not the contents: the second call must hand out the very same array.
    EXPECT_EQ(again.formats, wic_plugin()->info.formats);
    EXPECT_EQ(again.format_count, wic_plugin()->info.format_count);
}

}  // namespace
