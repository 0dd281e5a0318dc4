// The resources of the built Windows files, read back the way the system reads them: the one
// version resource of brisalux.exe and of every plug-in in dist/plugins/ (through version.dll),
// the executable's application manifest and its icon group, each picture the design drawn at
// that size. Reads the files only; runs none of them.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "brisalux_version.h"
#include "shell/icon/app_icon.h"

namespace {

// Checks the resources built into the executable and the plug-ins by mapping each file as data and
// comparing what is found with expected values. The first test lists the files on disk, then
// checks each one's version resource twice: by enumerating it, and through the version functions.
// The second pulls the manifest out as text and looks up single settings with a small tag search.
// The third walks the icon group, follows each entry's id to its picture and compares pixels with
// a fresh drawing. Pointers into a mapped module hold only until that module is freed, so each
// test finishes with them or copies first.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }
// Replaces each unit outside ASCII with '?', so the text can be printed and stray characters show
// up as a mismatch against the ASCII text expected.
std::string narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 128 ? (char)c : '?';
    return out;
}

const std::string dist = BRISALUX_DIST_DIR;

// The built binaries: the executable first, then every plug-in.
std::vector<std::string> binaries() {
    std::vector<std::string> out = {"brisalux.exe"};
    WIN32_FIND_DATAW found;
    // A failed search leaves only the executable in the list, which the count check in the version
    // test then turns into a failure.
    HANDLE it = FindFirstFileW(widen(dist + "/plugins/*.dll").c_str(), &found);
    if (it != INVALID_HANDLE_VALUE) {
        do out.push_back("plugins/" + narrow(found.cFileName));
        while (FindNextFileW(it, &found));
        FindClose(it);
    }
    return out;
}

// The names (integer ids) of one resource type, and the languages of each.
struct ResourceCount {
    // The languages of all names go into one flat list, so a list of one means one name in one
    // language.
    std::vector<WORD> names;
    std::vector<WORD> languages;
};
ResourceCount count_resources(HMODULE module, LPCWSTR type) {
    ResourceCount count;
    // The lambdas capture nothing, so that they convert to plain callbacks; the result travels
    // through the LONG_PTR parameter instead. A resource named by a string is recorded as 0xFFFF,
    // so it still counts and breaks a comparison with {1}.
    EnumResourceNamesW(module, type, [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        ((ResourceCount*)param)->names.push_back(IS_INTRESOURCE(name) ? (WORD)(ULONG_PTR)name : 0xFFFF);
        return TRUE;
    }, (LONG_PTR)&count);
    for (WORD name : count.names)
        EnumResourceLanguagesW(module, type, MAKEINTRESOURCEW(name),
                               [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
                                   ((ResourceCount*)param)->languages.push_back(language);
                                   return TRUE;
                               }, (LONG_PTR)&count);
    return count;
}

// Mapping as data resolves no imports and runs no entry point. The result is null on failure;
// otherwise the caller must pass it to FreeLibrary.
HMODULE open_as_data(const std::string& path) {
    return LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// The version as four 16-bit parts: the project's three, then 0.
void version_parts(WORD out[4]) {
    std::string v = BRISALUX_VERSION;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // For "1.4.2" the dots are found at 1 and 3, giving "1", "4" and then "2", where no dot is
        // left and substr stops at the end. With fewer than three parts, stoi gets an empty string
        // and throws.
        size_t dot = v.find('.', at);
        out[i] = (WORD)std::stoi(v.substr(at, dot - at));
        at = dot == std::string::npos ? v.size() : dot + 1;
    }
    out[3] = 0;
}

TEST(Win32Resources, EachBinaryCarriesOneVersionResourceOfOurs) {
    std::vector<std::string> files = binaries();
    ASSERT_GE(files.size(), 3u) << "the executable and the two plug-ins";
    WORD want[4];
    version_parts(want);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = dist + "/" + file;
        HMODULE module = open_as_data(path);
        ASSERT_NE(module, nullptr);
        // One version resource in one language: none brought in by a library linked whole.
        ResourceCount count = count_resources(module, RT_VERSION);
        // Comparing whole vectors checks the number of entries and their values at once.
        EXPECT_EQ(count.names, std::vector<WORD>{1});
        EXPECT_EQ(count.languages, std::vector<WORD>{0x409});
        FreeLibrary(module);

        DWORD handle = 0;
        DWORD size = GetFileVersionInfoSizeW(widen(path).c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<BYTE> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(widen(path).c_str(), 0, size, info.data()));
        // VerQueryValueW hands back pointers into info, so nothing here is freed separately and
        // info must outlive both fixed and text.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixed_size = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", (void**)&fixed, &fixed_size));
        ASSERT_GE(fixed_size, sizeof *fixed);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // Two 16-bit parts share each DWORD, the earlier one in the high half: 1.4.2 gives
        // 0x00010004 here and 0x00020000 in the low DWORD.
        EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)want[0] << 16 | want[1]);
        EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)want[2] << 16 | want[3]);
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(fixed->dwFileType, file == "brisalux.exe" ? (DWORD)VFT_APP : (DWORD)VFT_DLL);

        // For "brisalux.exe" there is no slash, and npos + 1 wraps to 0, which keeps the whole
        // name; "plugins/x.dll" becomes "x.dll".
        const std::string name = file.substr(file.find_last_of('/') + 1);
        struct Field {
            const wchar_t* key;
            std::string want;  // empty: any non-empty text
        };
        const Field fields[] = {
            {L"CompanyName", "The Brisalux developers"},
            {L"FileDescription", ""},
            {L"FileVersion", BRISALUX_VERSION},
            {L"ProductName", "Brisalux"},
            {L"ProductVersion", BRISALUX_VERSION},
            {L"LegalCopyright", "Copyright (c) The Brisalux developers. Released under the MIT licence."},
            {L"OriginalFilename", name},
        };
        for (const Field& field : fields) {
            // The block name is the language 0409 followed by the code page 04B0 (1200, Unicode),
            // in hexadecimal; the language matches the 0x409 expected of the resource itself.
            std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + field.key;
            wchar_t* text = nullptr;
            UINT units = 0;
            bool found = VerQueryValueW(info.data(), key.c_str(), (void**)&text, &units) && text;
            EXPECT_TRUE(found) << narrow(field.key);
            // Skips only this field, as text may be null, and the remaining fields still get
            // checked.
            if (!found) continue;
            std::string got = narrow(text);
            if (field.want.empty()) EXPECT_FALSE(got.empty()) << narrow(field.key);
            else EXPECT_EQ(got, field.want) << narrow(field.key);
        }
    }
}

// The text of the first element named tag (its start tag may carry attributes), or of the
// attribute attr of that start tag when attr is given; "(missing)" when there is none.
std::string xml_value(const std::string& xml, const std::string& tag, const std::string& attr = "") {
    size_t start = xml.find("<" + tag);
    // Passes over longer names that begin with tag: a search for "dpiAware" that lands on
    // "<dpiAwareness" sees 'n' next and goes on. At the very end of the text the index reads the
    // string's terminating null, which does not match either.
    while (start != std::string::npos && std::string(" />").find(xml[start + 1 + tag.size()]) == std::string::npos)
        start = xml.find("<" + tag, start + 1);
    if (start == std::string::npos) return "(missing)";
    size_t close = xml.find('>', start);
    if (close == std::string::npos) return "(missing)";
    if (!attr.empty()) {
        std::string head = xml.substr(start, close - start);
        // The leading space keeps attr from matching the tail of a longer attribute name. The 3
        // added below covers the space, the equals sign and the opening quote, so at lands on the
        // value's first character.
        size_t at = head.find(" " + attr + "=\"");
        if (at == std::string::npos) return "(missing)";
        at += attr.size() + 3;
        return head.substr(at, head.find('"', at) - at);
    }
    size_t end = xml.find("</" + tag + ">", close);
    if (end == std::string::npos) return "(missing)";
    return xml.substr(close + 1, end - close - 1);
}

TEST(Win32Resources, ExecutableCarriesItsApplicationManifest) {
    HMODULE module = open_as_data(dist + "/brisalux.exe");
    ASSERT_NE(module, nullptr);
    ResourceCount count = count_resources(module, RT_MANIFEST);
    EXPECT_EQ(count.names, std::vector<WORD>{1}) << "the process manifest, and no other";
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(res, nullptr);
    const char* bytes = (const char*)LockResource(LoadResource(module, res));
    ASSERT_NE(bytes, nullptr);
    // The resource is not null-terminated, so its length comes from SizeofResource, and the text
    // is copied because bytes points into the module freed next.
    const std::string xml(bytes, SizeofResource(module, res));
    FreeLibrary(module);

    struct Setting {
        const char* tag;
        const char* attr;
        const char* want;
    };
    // An empty attr asks xml_value for the element's text. Only the first element of each name is
    // looked at, so the Windows 10 id has to be the first supportedOS listed.
    const Setting settings[] = {
        {"supportedOS", "Id", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},  // Windows 10 and 11
        {"dpiAwareness", "", "PerMonitorV2"},
        {"dpiAware", "", "true/pm"},
        {"activeCodePage", "", "UTF-8"},
        {"longPathAware", "", "true"},
        {"requestedExecutionLevel", "level", "asInvoker"},
    };
    for (const Setting& s : settings) EXPECT_EQ(xml_value(xml, s.tag, s.attr), s.want) << s.tag;
    EXPECT_EQ(xml.find("<file"), std::string::npos) << "the manifest names no library to load";
}

// The icon group lists these pictures, each 32 bits with straight alpha, bottom row first,
// with a mask bit for every fully transparent pixel, and each the design drawn at its size.
TEST(Win32Resources, IconGroupHoldsTheDesignAtEverySize) {
    const std::string exe = dist + "/brisalux.exe";
    HMODULE module = open_as_data(exe);
    ASSERT_NE(module, nullptr);
    HRSRC group_res = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group_res, nullptr);
    const u8* group = (const u8*)LockResource(LoadResource(module, group_res));
    ASSERT_NE(group, nullptr);
    u16 count = 0;
    // The group starts with three 16-bit fields: reserved, type and count. The count is checked
    // before the loop, which relies on it to stay inside the group.
    memcpy(&count, group + 4, 2);
    const std::vector<int> want_sizes = {16, 20, 24, 32, 40, 48, 64, 256};
    ASSERT_EQ(count, want_sizes.size());

    std::vector<int> sizes;
    for (u16 i = 0; i < count; ++i) {
        const u8* entry = group + 6 + 14 * i;  // width, height, colours, reserved, planes, bits, bytes, id
        // A single byte cannot hold 256, so the format stores that size as 0.
        int side = entry[0] ? entry[0] : 256;
        sizes.push_back(side);
        SCOPED_TRACE("picture of " + std::to_string(side) + " pixels");
        EXPECT_EQ(entry[1] ? entry[1] : 256, side);
        u16 bits = 0, id = 0;
        // Entries are 14 bytes long, with the id in the last two; it names the RT_ICON resource
        // that holds this entry's picture.
        memcpy(&bits, entry + 6, 2);
        memcpy(&id, entry + 12, 2);
        EXPECT_EQ(bits, 32);

        HRSRC image_res = FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_NE(image_res, nullptr);
        const u8* image = (const u8*)LockResource(LoadResource(module, image_res));
        // Mask rows hold one bit per pixel, padded to whole 32-bit units: 16 pixels take 4 bytes
        // and 40 take 8. A 16-pixel picture is therefore 40 + 1024 + 64 = 1128 bytes, and the
        // exact size check below keeps the pixel reads within the resource.
        const size_t mask_row = (size_t)(side + 31) / 32 * 4;
        ASSERT_EQ(SizeofResource(module, image_res), 40u + (size_t)side * side * 4 + mask_row * side);
        BITMAPINFOHEADER header;
        memcpy(&header, image, sizeof header);
        EXPECT_EQ(header.biWidth, side);
        EXPECT_EQ(header.biHeight, 2 * side) << "colour rows and mask rows";
        EXPECT_EQ(header.biBitCount, 32);

        std::vector<u32> want((size_t)side * side);
        app_icon_draw_into(side, want.data());
        const u8* colours = image + 40;
        const u8* mask = colours + (size_t)side * side * 4;
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                u32 w = want[(size_t)y * side + x], got;
                // The drawing is compared top row first while the resource starts at the bottom,
                // so at side 16 row 0 is read from stored row 15.
                memcpy(&got, colours + ((size_t)(side - 1 - y) * side + x) * 4, 4);
                // The leftmost pixel sits in the highest bit of its byte: x = 10 is bit 5 of byte
                // 1.
                bool masked = (mask[(size_t)(side - 1 - y) * mask_row + x / 8] >> (7 - x % 8)) & 1;
                // Counts every wrong pixel but describes only the first, since a single bad
                // picture could otherwise print up to 65536 failures.
                if ((got != w || masked != ((w >> 24) == 0)) && wrong++ == 0)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " for " << w;
            }
        EXPECT_EQ(wrong, 0);
    }
    // Compares the order as well as the set of sizes.
    EXPECT_EQ(sizes, want_sizes);
    FreeLibrary(module);

    // The window class takes its icon this way, and the system picks its sizes from the group.
    HICON large = nullptr, small = nullptr;
    EXPECT_GE(ExtractIconExW(widen(exe).c_str(), 0, &large, &small, 1), 1u);
    for (HICON icon : {large, small}) {
        ICONINFO info = {};
        if (!icon || !GetIconInfo(icon, &info)) {
            ADD_FAILURE() << "no icon extracted";
            continue;
        }
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        // The expected width is asked of the system at run time, because it depends on the display
        // settings of the machine running the test.
        const int want = GetSystemMetrics(icon == large ? SM_CXICON : SM_CXSMICON);
        EXPECT_EQ(bitmap.bmWidth, want) << "drawn at the size the system asks for";
        // GetIconInfo creates new bitmaps that belong to the caller, and the extracted icon has to
        // be destroyed as well.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

}  // namespace
