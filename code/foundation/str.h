// UTF-8 strings in arenas, formatting through stb_sprintf's callback formatter, the cached
// facts about the executable, and the log (no lock: lines from two threads may interleave).
#pragma once
#include <stdarg.h>
#include "arena.h"
#include "str_record.h"

// A Str over a literal or NUL-terminated text (not copied).
inline Str str_from(const char* text) { return Str{(s64)strlen(text), (char*)text}; }
#define STR(literal) (Str{(s64)sizeof(literal) - 1, (char*)(literal)})
inline bool str_equal(Str a, Str b) { return a.len == b.len && (a.len == 0 || memcmp(a.data, b.data, (size_t)a.len) == 0); }

// list ends at the first entry whose data is null.
Str str_concat(Arena* arena, const Str* list);
Str arena_printf(Arena* arena, const char* format, ...);
Str arena_vprintf(Arena* arena, const char* format, va_list args);
Str arena_copy_str(Arena* arena, Str s);

// The path rules behind exe_directory and exe_file_name, on a given path (both '\' and '/'
// separate). The results are new process-heap blocks, NUL-terminated.
Str path_directory(Str path, bool backslash_separates);
Str path_file_name(Str path, bool backslash_separates);
// The running executable's folder (with '/' separators and one trailing '/') and file name;
// computed on the first call and cached.
Str exe_directory();
Str exe_file_name();

void log_printf(const char* format, ...);
void log_vprintf(const char* format, va_list args);
// From now on the log also goes to the file at path, created anew; once limit bytes have gone
// there the rest of the log is left out of it (the console stream still gets everything).
// False, and no file, when it cannot be created. Start-up, before the loader thread.
bool log_to_file(Str path, u64 limit);
// Where log text goes; null (the default) is standard output. For tests that read the log.
extern void (*log_sink)(void* context, const char* text, u64 len);
extern void* log_sink_context;
