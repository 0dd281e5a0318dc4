// What the converter writes on its output streams: the start of it kept while the rest is drained
// and dropped, its first line as the plug-in prints it, and the one refusal told apart from the
// others. Portable: no platform header, no file or process operation.
#include <string.h>
#include "convertbridge.h"

namespace {

// ImageMagick's words when it has no reader for the format of the file it was given.
constexpr char NO_READER[] = "no decode delegate for this image format";

}  // namespace

void convert_output_keep(ConvertOutput* output, const char* piece, int64_t size) {
    int64_t room = (int64_t)sizeof output->start - output->len;
    if (size > room) size = room;
    if (size <= 0) return;
    memcpy(output->start + output->len, piece, (size_t)size);
    output->len += size;
}

Str convert_output_first_line(ConvertOutput* output) {
    int64_t len = 0;
    while (len < output->len && output->start[len] != '\n' && output->start[len] != '\r') len++;
    // The converter may repeat parts of the file in what it says (names of elements, say): the
    // line goes into the log with no control character that a terminal would act on.
    for (int64_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)output->start[i];
        if ((c < 0x20 && c != '\t') || c == 0x7F) output->start[i] = '?';
    }
    return Str{len, output->start};
}

int32_t convert_refusal(Str first_line) {
    const int64_t words = (int64_t)sizeof NO_READER - 1;
    for (int64_t at = 0; at + words <= first_line.len; at++)
        if (memcmp(first_line.data + at, NO_READER, (size_t)words) == 0) return CONVERT_UNKNOWN_FORMAT;
    return CONVERT_PROCESS_FAILED;
}
