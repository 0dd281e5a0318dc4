// Whole-file reads and writes, the one-folder walk and library loading on top of the OS seam.
// The block layout of read_entire_file, the folder normalisation and the DateTime fill are
// decided here, once, for both platforms.
#include "file.h"
#include "os.h"

Str read_entire_file(Str path) { return read_entire_file_checked(path, nullptr); }

Str read_entire_file_checked(Str path, u8* why) { return read_entire_file_bounded(path, ((u64)1 << 32) - 1, why); }

Str read_entire_file_bounded(Str path, u64 limit, u8* why) {
    u8 ignored;
    if (!why) why = &ignored;
    *why = FILE_READ_FAILED;
    void* file = os_file_open_read(path);
    if (!file) {
        if (!os_path_exists(path)) *why = FILE_READ_MISSING;
        return Str{};
    }
    u64 size = 0;
    if (!os_file_size(file, &size)) {
        os_file_close(file);
        return Str{};
    }
    // The size travels as a 32-bit count in the file-reading design: a file of 4 GiB or more is
    // refused rather than read short.
    if (size >= ((u64)1 << 32) || size > limit) {
        *why = FILE_READ_TOO_LARGE;
        os_file_close(file);
        return Str{};
    }
    // The zero tail runs to the next multiple of 32 and 32 bytes beyond: parsers may read a
    // little past the end, and the data is NUL-terminated. (A tail as long as the file itself
    // would double the memory, and the time spent zeroing, of every picture read.)
    u64 tail = align_up_pow2(size, 32) - size + 32;
    u8* block = (u8*)os_heap_alloc(32 + size + tail);
    if (!block) {
        *why = FILE_READ_TOO_LARGE;
        os_file_close(file);
        return Str{};
    }
    if (!os_file_read(file, block + 32, size)) {
        os_heap_free(block);
        os_file_close(file);
        return Str{};
    }
    os_file_close(file);
    memset(block, 0, 32);
    memset(block + 32 + size, 0, (size_t)tail);
    *why = FILE_READ_OK;
    return Str{(s64)size, (char*)block + 32};
}

s64 read_file_start(Str path, void* into, s64 capacity) {
    void* file = os_file_open_read(path);
    if (!file) return -1;
    u64 size = 0;
    bool ok = os_file_size(file, &size);
    u64 wanted = size < (u64)capacity ? size : (u64)capacity;
    ok = ok && (wanted == 0 || os_file_read(file, into, wanted));
    os_file_close(file);
    return ok ? (s64)wanted : -1;
}

void file_data_free(Str data) {
    if (data.data) os_heap_free(data.data - 32);
}

void write_entire_file(Str path, u32 size, const void* data) { os_file_write(path, data, size); }

s64 dir_normalise(Str folder, bool backslash_separates, char* out) {
    s64 n = folder.len;
    if (n) memcpy(out, folder.data, (size_t)n);
    if (backslash_separates)
        for (s64 i = 0; i < n; ++i)
            if (out[i] == '\\') out[i] = '/';
    while (n > 0 && out[n - 1] == '/') --n;
    out[n++] = '/';
    out[n] = 0;
    return n;
}

void dir_walk(Str folder, DirWalkCallback callback, void* context) {
    if (!callback) return;
    // Paths longer than this cannot be opened by the system calls below either.
    char normalised[4096 + 2];
    if (folder.len < 0 || folder.len > 4096) return;
    s64 folder_len = dir_normalise(folder, os_backslash_separates, normalised);
    Str folder_str = {folder_len, normalised};

    OsDirEntry entry;
    void* it = os_dir_first(normalised, &entry);
    if (!it) return;
    do {
        const char* name = entry.name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        // Pipes, devices, sockets and links that lead nowhere are no files to show or read.
        if (!entry.is_folder && !entry.is_file) continue;
        DateTime time = datetime_from_os(entry.time);
        u64 size = entry.is_folder ? 0 : entry.size;
        if (!callback(context, folder_str, str_from(name), size, &time, entry.is_folder)) break;
    } while (os_dir_next(it, &entry));
    os_dir_close(it);
}

DateTime datetime_from_os(const OsTime& os) {
    DateTime time = {};
    time.weekday = (u8)(os.day_of_week == 0 ? 7 : os.day_of_week);
    time.year = os.year;
    time.month = (u8)os.month;
    time.day = (u8)os.day;
    time.hour = (u8)os.hour;
    time.minute = (u8)os.minute;
    time.second = (u8)os.second;
    time.microsecond = (u32)os.millisecond * 1000;
    return time;
}

DateTime datetime_to_local(const DateTime& utc) {
    OsTime in = {utc.year, utc.month, (u16)(utc.weekday % 7), utc.day, utc.hour, utc.minute, utc.second,
                 (u16)(utc.microsecond / 1000)};
    OsTime out;
    if (!os_local_time(in, &out)) return utc;
    DateTime local = utc;
    local.weekday = (u8)(out.day_of_week == 0 ? 7 : out.day_of_week);
    local.year = out.year;
    local.month = (u8)out.month;
    local.day = (u8)out.day;
    local.hour = (u8)out.hour;
    local.minute = (u8)out.minute;
    local.second = (u8)out.second;
    return local;
}

void* load_library(Str path) { return os_library_load(path); }
void* library_symbol(void* library, const char* name) { return os_library_symbol(library, name); }
void library_free(void* library) { os_library_free(library); }
