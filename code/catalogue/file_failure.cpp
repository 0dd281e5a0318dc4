// The failure words and the table of the shipped plug-ins' result codes. A plug-in not in the
// table, or a code it does not list, reads as "could not be decoded": the host never guesses.
#include "catalogue/file_failure.h"
#include "foundation/str.h"

namespace {

constexpr const char* FAILURE_TEXTS[FAILURE_COUNT] = {
    "",
    "not found",
    "cannot be read",
    "empty file",
    "damaged or truncated",
    "not a picture format this viewer reads",
    "needs ImageMagick, which is not installed",
    "ImageMagick refused it",
    "too large",
    "could not be decoded",
    "too large for the memory budget",
};

// Codes from first to last (inclusive) of the named plug-in mean the reason.
struct CodeRange {
    const char* plugin;
    s32 first, last;
    FileFailure failure;
};

constexpr CodeRange CODE_TABLE[] = {
    // The standard codecs: still pictures through the library, then animated PNG.
    {"commoncodec", 1, 1, FAILURE_TOO_LARGE},
    {"commoncodec", 10, 11, FAILURE_DAMAGED},
    {"commoncodec", 12, 13, FAILURE_TOO_LARGE},
    {"commoncodec", 100, 100, FAILURE_TOO_LARGE},
    {"commoncodec", 101, 101, FAILURE_DAMAGED},
    {"commoncodec", 102, 103, FAILURE_TOO_LARGE},
    {"commoncodec", 1001, 1001, FAILURE_DAMAGED},
    {"commoncodec", 1002, 1002, FAILURE_UNSUPPORTED},  // named .png, yet not PNG data
    {"commoncodec", 1003, 2999, FAILURE_DAMAGED},
    // The system codecs: a kind in the hundreds, the format in the units (101 JPEG damaged, 204
    // HEIF too large, ...). Declining (-1) is no failure and never reaches this table.
    {"systemcodecs", 100, 199, FAILURE_DAMAGED},
    {"systemcodecs", 200, 299, FAILURE_TOO_LARGE},
    {"systemcodecs", 300, 399, FAILURE_TOO_LARGE},  // out of memory
    // The converter: it failed on the file (a policy forbids the format, the file is damaged,
    // ...), or said that it has no reader for the format.
    {"convertbridge", 1, 1, FAILURE_CONVERTER_REFUSED},
    {"convertbridge", 2, 2, FAILURE_UNREADABLE},
    {"convertbridge", 3, 3, FAILURE_TOO_LARGE},
    {"convertbridge", 4, 4, FAILURE_DAMAGED},  // ran past its time bound
    {"convertbridge", 5, 5, FAILURE_NEEDS_CONVERTER},
    {"convertbridge", 6, 6, FAILURE_UNSUPPORTED},
    {"convertbridge", 10, 11, FAILURE_DAMAGED},
    {"convertbridge", 12, 12, FAILURE_TOO_LARGE},
    {"convertbridge", 101, 102, FAILURE_UNREADABLE},
    {"convertbridge", 12345678, 12345678, FAILURE_UNREADABLE},
    // The Windows Imaging Component: its decoders' refusals, the bounds, what WIC cannot convert.
    {"wiccodec", 1, 1, FAILURE_TOO_LARGE},
    {"wiccodec", 10, 11, FAILURE_DAMAGED},
    {"wiccodec", 12, 14, FAILURE_TOO_LARGE},
    {"wiccodec", 20, 20, FAILURE_UNSUPPORTED},
};

}  // namespace

Str file_failure_text(FileFailure failure) {
    return str_from(failure < FAILURE_COUNT ? FAILURE_TEXTS[failure] : FAILURE_TEXTS[FAILURE_UNDECODED]);
}

FileFailure file_failure_of_plugin_code(Str plugin_name, s32 code) {
    for (const CodeRange& row : CODE_TABLE)
        if (str_equal(plugin_name, str_from(row.plugin)) && row.first <= code && code <= row.last) return row.failure;
    return FAILURE_UNDECODED;
}
