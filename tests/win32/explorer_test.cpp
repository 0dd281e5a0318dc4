// Two things the Windows entry and the reveal hand to other programs: the command line that
// starts explorer (run for real: the stand-in explorer.exe records what it was given, beside
// itself), which must be the Windows folder's explorer.exe and never one beside the viewer or in
// the current folder, with the file reported as not shown when none starts; and the start-up
// path taken from the viewer's own command line, made absolute when it is relative.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "catalogue/folder.h"
#include "foundation/arena.h"
#include "shell/main_loop.h"
#include "shell/window_backend.h"
#include "shell/win32/win32_state.h"

namespace {

std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Returns false when the file cannot be opened or read, and reads at most 4096 bytes. Sharing only
// for reading makes the open fail while another process still has the file open for writing, so
// the polling caller does not pick up half a record.
bool read_utf8(const std::wstring& path, std::string* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    if (!ok) return false;
    text->assign(buffer, got);
    return true;
}

// The frame arena is global: the first test sets it up and later ones find its base set and reuse
// it. TearDown empties the arena and open_folder so that no state reaches the next test.
struct ExplorerTest : testing::Test {
    void SetUp() override {
        if (!frame_arena.base) {
            ASSERT_TRUE(arena_init(&frame_arena, 32ull << 20, 1ull << 20));
        }
    }
    void TearDown() override {
        arena_reset(&frame_arena);
        open_folder = Str{};
    }
};

// The Windows folder the back end is told of while a test runs.
std::wstring windows_folder;
UINT WINAPI test_windows_directory(LPWSTR out, UINT units) {
    UINT n = (UINT)windows_folder.size();
    if (n + 1 > units) return n + 1;
    memcpy(out, windows_folder.c_str(), (n + 1) * sizeof(wchar_t));
    return n;
}

std::vector<std::string> not_shown;
void record_not_shown(const WindowEvent* event) {
    if (event->kind == EV_NOT_SHOWN) not_shown.emplace_back(event->not_shown.name, (size_t)event->not_shown.name_len);
}

// The stand-in (built beside this program, so that one is there as it would be planted beside the
// viewer) copied into a Windows folder of the test's own and into the current folder. Only the
// Windows folder's is started; without one there, nothing is, and the next pump says that the
// file was not shown.
TEST_F(ExplorerTest, OnlyTheWindowsFoldersExplorerIsStartedAndNoneIsReportedNotShown) {
    const std::wstring own = own_folder(), work = own + L"explorer_test\\";
    const std::wstring windows = work + L"windows\\", current = work + L"pictures\\";
    ASSERT_NE(GetFileAttributesW((own + L"explorer.exe").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the stand-in explorer.exe is built beside the tests";
    for (const std::wstring& folder : {work, windows, current}) CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((own + L"explorer.exe").c_str(), (windows + L"explorer.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((own + L"explorer.exe").c_str(), (current + L"explorer.exe").c_str(), FALSE));
    const std::wstring records[] = {windows + L"explorer.record", own + L"explorer.record", current + L"explorer.record"};
    for (const std::wstring& r : records) DeleteFileW(r.c_str());

    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    auto system_windows_directory = sys.GetWindowsDirectoryW;
    sys.GetWindowsDirectoryW = test_windows_directory;
    windows_folder = windows.substr(0, windows.size() - 1);
    auto handler = event_handler;
    event_handler = record_not_shown;
    not_shown.clear();

    // A comma and spaces in the names: quoted, they stay part of the one path.
    show_in_explorer(STR("Z:/some pictures,2024/sub"), STR("a, b.png"));
    std::string text;
    for (int i = 0; i < 1000 && !read_utf8(records[0], &text); ++i) Sleep(10);
    EXPECT_EQ(text, "explorer /select,\"Z:\\some pictures,2024\\sub\\a, b.png\"");
    pump_window_messages();
    EXPECT_EQ(not_shown, std::vector<std::string>{});

    DeleteFileW((windows + L"explorer.exe").c_str());
    show_in_explorer(STR("Z:/pictures"), STR("gone.png"));
    EXPECT_EQ(not_shown, std::vector<std::string>{}) << "reported from the pump, never from inside the handler";
    pump_window_messages();
    EXPECT_EQ(not_shown, std::vector<std::string>{"gone.png"});
    pump_window_messages();
    EXPECT_EQ(not_shown.size(), 1u) << "reported once";

    Sleep(200);  // a program started by mistake has written its record by now
    EXPECT_EQ(GetFileAttributesW(records[1].c_str()), INVALID_FILE_ATTRIBUTES) << "the one beside the program ran";
    EXPECT_EQ(GetFileAttributesW(records[2].c_str()), INVALID_FILE_ATTRIBUTES) << "the one in the current folder ran";

    event_handler = handler;
    sys.GetWindowsDirectoryW = system_windows_directory;
    SetCurrentDirectoryW(before);
    for (const std::wstring& r : records) DeleteFileW(r.c_str());
    DeleteFileW((current + L"explorer.exe").c_str());
    for (const std::wstring& folder : {windows, current, work}) RemoveDirectoryW(folder.c_str());
}

// The path goes between double quotes, so a quote inside the folder or the name would end it
// early; such input gives null, as do an empty folder and name together. Slashes of both kinds
// come out as backslashes, and UTF-8 becomes UTF-16.
TEST_F(ExplorerTest, CommandQuotesThePathAndRefusesWhatCannotBeQuoted) {
    struct Case {
        Str folder, name;
        const wchar_t* want;  // null: no command
    } cases[] = {
        {STR("C:/Pics"), STR("x.png"), L"explorer /select,\"C:\\Pics\\x.png\""},
        {STR("D:\\mixed/seps"), STR("\xC3\xA9t\xC3\xA9.png"), L"explorer /select,\"D:\\mixed\\seps\\\u00E9t\u00E9.png\""},
        {STR("C:/a\"b"), STR("x.png"), nullptr},
        {STR("C:/Pics"), STR("x\".png"), nullptr},
        {Str{}, Str{}, nullptr},
    };
    for (const Case& c : cases) {
        wchar_t* command = win32_explorer_command(c.folder, c.name);
        if (!c.want) {
            EXPECT_EQ(command, nullptr) << std::string(c.folder.data ? c.folder.data : "", (size_t)c.folder.len);
        } else {
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(std::wstring(command), std::wstring(c.want));
        }
        // The command comes from the process heap and belongs to the caller, who has to free it
        // there.
        if (command) HeapFree(GetProcessHeap(), 0, command);
    }
}

std::string current_folder_utf8() {
    wchar_t wide[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, wide);
    // One UTF-16 unit needs at most three bytes in UTF-8, so this holds any folder that fits in
    // wide. The length is passed explicitly, so no terminator is written and m counts only text.
    char utf8[MAX_PATH * 3];
    int m = WideCharToMultiByte(CP_UTF8, 0, wide, (int)n, utf8, sizeof utf8, nullptr, nullptr);
    std::string folder(utf8, (size_t)m);
    // A drive root already ends in a backslash; other folders get one, so a file name can be
    // appended directly.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

TEST(Win32StartRequest, OptionsAndRelativePathsAreTakenAgainstTheWorkingFolder) {
    const std::string cwd = current_folder_utf8();
    const std::string drive = cwd.substr(0, 2);  // "Z:"
    struct Case {
        const char* line;
        StartAction action;
        std::string want;  // the files joined with '|', or the unknown option
    } cases[] = {
        {"\"C:\\prog\\brisalux.exe\" \"Z:\\pics\\a b.png\"", START_VIEW, "Z:\\pics\\a b.png"},
        {"brisalux.exe C:/pics/a.png", START_VIEW, "C:/pics/a.png"},
        {"brisalux.exe \\\\server\\share\\a.png", START_VIEW, "\\\\server\\share\\a.png"},
        {"brisalux.exe a.png", START_VIEW, cwd + "a.png"},
        {"brisalux.exe sub\\..\\sub/b.png", START_VIEW, cwd + "sub\\b.png"},
        {"brisalux.exe /tmp/c.png", START_VIEW, drive + "\\tmp\\c.png"},
        {"brisalux.exe c.png C:\\a.png b.png", START_VIEW, cwd + "c.png|C:\\a.png|" + cwd + "b.png"},
        {"brisalux.exe pics", START_VIEW, cwd + "pics"},
        {"brisalux.exe -- -x.png", START_VIEW, cwd + "-x.png"},
        {"brisalux.exe --help a.png", START_HELP, ""},
        {"brisalux.exe /?", START_HELP, ""},
        {"brisalux.exe a.png \"/?\"", START_HELP, ""},
        {"brisalux.exe -- /?", START_VIEW, drive + "\\?"},
        {"brisalux.exe \"--version\"", START_VERSION, ""},
        {"brisalux.exe -x.png", START_BAD_OPTION, "-x.png"},
        {"brisalux.exe", START_VIEW, ""},
        {"brisalux.exe \"\"", START_VIEW, ""},
    };
    for (const Case& c : cases) {
        Arena arena;
        ASSERT_TRUE(arena_init(&arena, 1ull << 20, 64ull << 10));
        StartRequest got = win32_start_request(str_from(c.line), &arena);
        EXPECT_EQ(got.action, c.action) << c.line;
        std::string files;
        for (s64 i = 0; i < got.file_count; i++)
            files += (i ? "|" : "") + std::string(got.files[i].data, (size_t)got.files[i].len);
        if (c.action == START_BAD_OPTION)
            EXPECT_EQ(std::string(got.bad_option.data, (size_t)got.bad_option.len), c.want) << c.line;
        else if (c.action == START_VIEW)
            EXPECT_EQ(files, c.want) << c.line;
    }
}

}  // namespace
