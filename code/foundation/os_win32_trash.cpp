// The Recycle Bin on Windows: a file goes there through SHFileOperationW with undo allowed and
// no dialog of the viewer's own; the system's warning before destroying a file that cannot be
// recycled is kept, so nothing is ever deleted unasked. Putting it back finds the file in the
// drive's $Recycle.Bin by the original path its $I record names and moves the $R file back.
#include "foundation/os.h"
#include "stb_sprintf.h"
#include "foundation/str.h"
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"

namespace {

void say(char* reason, const char* what) {
    s64 n = (s64)strlen(what);
    if (n > OS_TRASH_REASON_MAX) n = OS_TRASH_REASON_MAX;
    memcpy(reason, what, (size_t)n);
    reason[n] = 0;
}

void backslashes(wchar_t* w) {
    for (; *w; ++w)
        if (*w == L'/') *w = L'\\';
}

bool exists(const wchar_t* path) { return sys.GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

wchar_t fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? (wchar_t)(c + 32) : c; }

// Paths on Windows compare without regard to case.
bool same_path(const wchar_t* a, const wchar_t* b, s64 b_len) {
    s64 i = 0;
    for (; i < b_len && a[i]; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return i == b_len && a[i] == 0;
}

// A $I record: version 1 holds the path in 260 units at byte 24, version 2 its length in units
// at byte 24 and the path after it. The deletion time is at byte 16.
bool read_record(const wchar_t* file, wchar_t* path_out, s64* path_len, u64* deleted) {
    HANDLE h = sys.CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    u8 bytes[24 + 4 + 2 * WIDE_PATH_UNITS] = {};
    DWORD got = 0;
    bool ok = sys.ReadFile(h, bytes, sizeof bytes, &got, nullptr) && got >= 28;
    sys.CloseHandle(h);
    if (!ok) return false;
    u64 version = 0;
    memcpy(&version, bytes, 8);
    memcpy(deleted, bytes + 16, 8);
    const u8* text = bytes + 24;
    s64 units = 0;
    if (version == 2) {
        u32 count = 0;
        memcpy(&count, bytes + 24, 4);
        text = bytes + 28;
        units = count;
    } else if (version == 1) {
        units = 260;
    } else {
        return false;
    }
    s64 room = ((s64)got - (text - bytes)) / 2;
    if (units > room) units = room;
    if (units >= WIDE_PATH_UNITS) units = WIDE_PATH_UNITS - 1;
    memcpy(path_out, text, (size_t)units * 2);
    path_out[units] = 0;
    s64 n = 0;
    while (n < units && path_out[n]) ++n;
    *path_len = n;
    return true;
}

// dir + "\" + name into out; false when it does not fit.
bool wide_join(wchar_t* out, const wchar_t* dir, const wchar_t* name) {
    s64 a = 0, b = 0;
    while (dir[a]) ++a;
    while (name[b]) ++b;
    if (a + 1 + b >= WIDE_PATH_UNITS) return false;
    memcpy(out, dir, (size_t)a * 2);
    out[a] = L'\\';
    memcpy(out + a + 1, name, (size_t)b * 2);
    out[a + 1 + b] = 0;
    return true;
}

}  // namespace

bool os_trash_file(Str path, OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]) {
    reason[0] = 0;
    memset(trashed, 0, sizeof *trashed);
    wchar_t from[WIDE_PATH_UNITS + 1];
    int units = utf8_to_wide(path, from);
    if (units == 0) {
        say(reason, "the path cannot be used");
        return false;
    }
    backslashes(from);
    from[units + 1] = 0;  // the list of paths ends with a second NUL
    if (!exists(from)) {
        say(reason, "the file is not there");
        return false;
    }
    if (!sys.SHFileOperationW) {
        say(reason, "the Recycle Bin cannot be reached");
        return false;
    }
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    int rc = sys.SHFileOperationW(&op);
    if (rc != 0 || op.fAnyOperationsAborted || exists(from)) {
        char text[OS_TRASH_REASON_MAX + 1];
        if (rc == 0 && exists(from))
            stbsp_snprintf(text, sizeof text, "the Recycle Bin did not take it");
        else
            stbsp_snprintf(text, sizeof text, "the Recycle Bin refused it (code %d)", rc);
        say(reason, text);
        return false;
    }
    memcpy(trashed->stored, path.data, (size_t)(path.len < 4095 ? path.len : 4095));
    return true;
}

bool os_trash_restore(Str path, const OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]) {
    (void)trashed;
    reason[0] = 0;
    wchar_t original[WIDE_PATH_UNITS];
    int units = utf8_to_wide(path, original);
    if (units < 3 || original[1] != L':') {
        say(reason, "the path cannot be used");
        return false;
    }
    backslashes(original);
    if (exists(original)) {
        say(reason, "a file of that name is there now");
        return false;
    }
    // Each user's folder in the drive's bin; only one's own can be read. The newest record of
    // this path wins.
    static const wchar_t BIN[] = L"?:\\$Recycle.Bin";
    wchar_t bin_dir[WIDE_PATH_UNITS], pattern[WIDE_PATH_UNITS];
    memcpy(bin_dir, BIN, sizeof BIN);
    bin_dir[0] = original[0];  // the drive of the file
    wchar_t best_record[WIDE_PATH_UNITS] = {};
    u64 best_time = 0;
    bool found = false;
    WIN32_FIND_DATAW user;
    if (!wide_join(pattern, bin_dir, L"*")) return false;
    HANDLE users = sys.FindFirstFileW(pattern, &user);
    if (users != INVALID_HANDLE_VALUE) {
        do {
            if (!(user.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || user.cFileName[0] == L'.') continue;
            wchar_t user_dir[WIDE_PATH_UNITS];
            if (!wide_join(user_dir, bin_dir, user.cFileName) || !wide_join(pattern, user_dir, L"$I*")) continue;
            WIN32_FIND_DATAW record;
            HANDLE records = sys.FindFirstFileW(pattern, &record);
            if (records == INVALID_HANDLE_VALUE) continue;
            do {
                wchar_t file[WIDE_PATH_UNITS], named[WIDE_PATH_UNITS];
                s64 named_len = 0;
                u64 deleted = 0;
                if (!wide_join(file, user_dir, record.cFileName)) continue;
                if (!read_record(file, named, &named_len, &deleted)) continue;
                if (!same_path(original, named, named_len)) continue;
                if (!found || deleted > best_time) {
                    memcpy(best_record, file, sizeof file);
                    best_time = deleted;
                    found = true;
                }
            } while (sys.FindNextFileW(records, &record));
            sys.FindClose(records);
        } while (sys.FindNextFileW(users, &user));
        sys.FindClose(users);
    }
    if (!found) {
        say(reason, "it was not found in the Recycle Bin");
        return false;
    }
    // The $R file beside the record holds the contents: the same name with R for I.
    wchar_t contents[WIDE_PATH_UNITS];
    memcpy(contents, best_record, sizeof contents);
    wchar_t* last = contents;
    for (wchar_t* c = contents; *c; ++c)
        if (*c == L'\\') last = c + 1;
    if (last[0] == L'$' && last[1] == L'I') last[1] = L'R';
    // MoveFileW never replaces an existing file.
    if (!sys.MoveFileW(contents, original)) {
        say(reason, "the file cannot be moved back");
        return false;
    }
    sys.DeleteFileW(best_record);
    return true;
}
