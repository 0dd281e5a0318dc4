// Whole files, folder listings and shared libraries on UTF-8 paths with '/' separators.
// Reentrant: any thread. No streaming, no seeking, no recursion into sub-folders.
#pragma once
#include "str.h"

// Last-write time in UTC, 16 bytes.
struct DateTime {
    u8 reserved0;
    u8 weekday;  // 1 = Monday ... 7 = Sunday
    u16 year;
    u16 reserved1;
    u8 month, day, hour, minute, second;
    u8 reserved2;
    u32 microsecond;
};

// The bytes of a file in a heap block: 32 zero bytes, the data, then zero bytes up to the next
// multiple of 32 and 32 more (32 to 63 in all). The empty Str when the file cannot be opened,
// measured or read whole, or is 4 GiB or larger.
Str read_entire_file(Str path);
// Why a read gave the empty Str: nothing of that name, there but not readable (permissions, a
// device error, a folder), or too large to hold.
enum : u8 { FILE_READ_OK = 0, FILE_READ_MISSING, FILE_READ_FAILED, FILE_READ_TOO_LARGE };
// read_entire_file, and the reason in *why (FILE_READ_OK on success).
Str read_entire_file_checked(Str path, u8* why);
// read_entire_file_checked for a file that is never larger than limit bytes (a settings file,
// say): a larger one is refused as FILE_READ_TOO_LARGE before anything is read or taken.
Str read_entire_file_bounded(Str path, u64 limit, u8* why);
void file_data_free(Str data);
// Reads the first bytes of the file at path, at most capacity of them, into into: how many were
// read (fewer for a shorter file), or -1 when it cannot be opened, measured or read.
s64 read_file_start(Str path, void* into, s64 capacity);
// Creates or truncates the file and writes the bytes; failures go unreported.
void write_entire_file(Str path, u32 size, const void* data);

// folder: normalised, '/' separated, one trailing '/'. name: no folder part. Both Strs and the
// DateTime are valid only during the call. Return false to stop.
typedef bool (*DirWalkCallback)(void* context, Str folder, Str name, u64 size, const DateTime* time, bool is_folder);
void dir_walk(Str folder, DirWalkCallback callback, void* context);
// The folder as dir_walk hands it over: '\' turned into '/' where backslash_separates, trailing
// '/' dropped and one appended ("/" for an empty or all-'/' folder). Writes into out (len + 2
// bytes at least, NUL-terminated); returns the length.
s64 dir_normalise(Str folder, bool backslash_separates, char* out);

// A system file time as a DateTime.
struct OsTime;
DateTime datetime_from_os(const OsTime& time);

// The same moment in the local time of this machine's time zone (weekday included); the time
// unchanged when the system cannot say.
DateTime datetime_to_local(const DateTime& utc);

void* load_library(Str path);  // null on failure
void* library_symbol(void* library, const char* name);
void library_free(void* library);
