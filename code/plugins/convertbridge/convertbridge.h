// Declarations shared by the files of the converter plug-in: the copied host table, the result
// codes, the converter's command and what it says, the scratch-arena text helper, and the one
// call each platform file implements. Nothing here reaches the viewer except through the exports of convertbridge.cpp.
#pragma once
#include "plugin_api.h"

// The copy of the host table that init_1 makes. Exported (the build's symbol list names it).
PLUGIN_EXPORT PluginApi api;

// Results of load_image. 0 is success; the host only reports the others.
enum : int32_t {
    CONVERT_OK = 0,
    CONVERT_PROCESS_FAILED = 1,      // pipes, any other start failure, exit code unreadable, non-zero exit
                                     // (the host says the converter refused the file)
    CONVERT_OUTPUT_UNREADABLE = 2,   // the output BMP cannot be opened, measured, read or buffered
    CONVERT_OUTPUT_TOO_LARGE = 3,    // the output BMP is larger than 2^31 - 1 bytes
    CONVERT_TIMED_OUT = 4,           // the converter ran longer than CONVERT_TIMEOUT_MS and was ended
    CONVERT_NOT_INSTALLED = 5,       // no converter program found (the host says ImageMagick is not installed)
    CONVERT_UNKNOWN_FORMAT = 6,      // a non-zero exit, the converter saying it has no reader for the format
    CONVERT_NO_IMAGE = 10,           // the output is not a BMP the reader accepts
    CONVERT_BAD_DIMENSIONS = 11,     // decoded width or height below 1
    CONVERT_OUT_OF_MEMORY = 12,      // a host allocation returned null
    CONVERT_INPUT_NOT_CREATED = 101,
    CONVERT_INPUT_NOT_WRITTEN = 102,
    CONVERT_NO_TEMP_FOLDER = 12345678,
};

// How long one conversion may take before the converter is ended. (A test build lowers it.)
#ifndef CONVERT_TIMEOUT_MS
#define CONVERT_TIMEOUT_MS 30000
#endif
constexpr int64_t CONVERT_TIMEOUT = CONVERT_TIMEOUT_MS;

// The converter's program name, and the fallback tried where the platform has one (ImageMagick 6
// installs no "magick", only "convert", which takes the same arguments).
constexpr const char* CONVERT_PROGRAM = "magick";
constexpr const char* CONVERT_FALLBACK_PROGRAM = "convert";

// The density of an unscaled rendering; 0 means no -density option (scale exactly 1 or NaN).
constexpr double CONVERT_BASE_DENSITY = 96.0;
int32_t convert_density(double scale);

// Text in the scratch arena, formatted like printf: measured first, then written into a block of
// exactly that length plus a NUL. The empty Str when the arena is full.
Str convert_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The converter's command for the two file names, as one line: the program, the options, the
// density when not 0, then each name in double quotes. The input is read for its first frame only.
Str convert_command_line(const char* program, int32_t density, Str input, Str output);
// The same command as an argument vector for a direct start: argv[0] is program, the list ends
// with a null. In the scratch arena; null when the arena is full.
char** convert_command_argv(const char* program, int32_t density, Str input, Str output);

// The start of what the converter writes on its standard output and error (one pipe), kept while
// the rest is read and dropped.
struct ConvertOutput {
    char start[1024];
    int64_t len;
};
void convert_output_keep(ConvertOutput* output, const char* piece, int64_t size);
// The first line of what was kept, without its line end ('\n' or '\r'), its control characters
// other than tab made '?' in place; len 0 when the converter said nothing before a line end.
Str convert_output_first_line(ConvertOutput* output);
// The result of a converter that exited with a non-zero code, from the first line it wrote:
// CONVERT_UNKNOWN_FORMAT when it says it has no reader for the format, else CONVERT_PROCESS_FAILED.
int32_t convert_refusal(Str first_line);

// Platform part of one decode: writes the file to the input copy in a folder made for this call
// alone, runs the converter on it with that folder as its working folder (so that relative
// references in the file find nothing but the folder's own files), and reads the output back
// into bmp (a scratch block). Returns CONVERT_OK or the code of the step that failed; the folder
// and everything in it are gone afterwards, whatever the result.
int32_t convert_to_bmp(const Str* ext, int64_t size, const uint8_t* data, int32_t density, Str* bmp);

// The BMP reader on the output: one R, G, B, A frame into out, the pixel block taken last.
int32_t convert_decode_bmp(const uint8_t* bytes, int64_t size, PluginImage* out);
