// What every decoder of the plug-in shares once its library has produced pixels: the log line,
// the frame list in the scratch arena, the upright turn, the colour conversion (with the default
// CMYK profile, the one thing kept from call to call) and unmultiplied alpha, and the
// page-touching helper. Never decodes; frees only the pixel blocks it is handed on a failure.
#include <pthread.h>
#include <sys/mman.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "colour.h"
#include "colour_cmyk_default.h"
#include "orient.h"
#include "systemcodecs.h"

int64_t sys_log_lines = 0;

void sys_log(SysFormat format, const char* text, ...) {
    sys_log_lines++;
    // One write per line, so that lines of two threads never interleave within a line.
    char line[512];
    int used = snprintf(line, sizeof line, "systemcodecs: %s: ", sys_format_name(format));
    va_list args;
    va_start(args, text);
    if (used >= 0 && (size_t)used < sizeof line) vsnprintf(line + used, sizeof line - (size_t)used, text, args);
    va_end(args);
    // A library message may hold line breaks of its own (libxml2's end in the bytes it could not
    // read): the line stays one line.
    size_t len = strlen(line);
    while (len > 0 && line[len - 1] == '\n') line[--len] = 0;
    for (size_t i = 0; i < len; i++)
        if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    fprintf(stderr, "%s\n", line);
}

bool sys_frames_push(SysFrames* list, uint8_t* pixels, uint64_t delay) {
    if (list->count == list->capacity) {
        int64_t capacity = list->capacity ? list->capacity * 2 : 8;
        PluginFrame* grown = (PluginFrame*)api.scratch_realloc(list->frames, (uint64_t)capacity * sizeof(PluginFrame));
        if (!grown) {
            api.mem_free(pixels);
            return false;
        }
        list->frames = grown;
        list->capacity = capacity;
    }
    list->frames[list->count++] = PluginFrame{0, delay, pixels};
    return true;
}

void sys_frames_free(SysFrames* list) {
    for (int64_t i = 0; i < list->count; i++) api.mem_free(list->frames[i].pixels);
    list->count = 0;
}

void sys_frames_finish(SysFrames* list, int64_t width, int64_t height, uint64_t play_count, PluginImage* out) {
    out->width = width;
    out->height = height;
    out->frame_count = list->count;
    out->frames = list->frames;
    out->play_count = list->count > 1 ? play_count : 0;
}

bool sys_still_finish(SysPicture picture, PluginImage* out) {
    SysFrames list = {};
    if (!sys_frames_push(&list, picture.pixels, 0)) return false;
    sys_frames_finish(&list, picture.width, picture.height, 0, out);
    return true;
}

void sys_mark_damaged(PluginImage* out) {
    if (out->frames && out->frame_count > 0) out->frames[out->frame_count - 1].flags |= PLUGIN_FRAME_DAMAGED;
}

bool sys_reserve(SysFormat format, uint64_t bytes) {
    if (picture_reserve(api, bytes)) return true;
    sys_log(format, "the picture needs %llu MiB, more than the memory budget holds",
            (unsigned long long)(bytes / (1u << 20) + (bytes % (1u << 20) != 0)));
    return false;
}

uint64_t sys_turn_bytes(int64_t width, int64_t height, int orientation) {
    return orient_takes_block(orientation) ? sys_picture_bytes(width, height) : 0;
}

bool sys_upright(SysPicture* picture, int orientation) {
    return orient_pixels(&api, &picture->pixels, &picture->width, &picture->height, orientation);
}

bool sys_apply_profile(SysFormat format, const uint8_t* icc, uint64_t icc_size, SysPicture picture, int layout) {
    if (!icc || icc_size == 0) return false;
    ColourResult result = colour_to_srgb(&api, icc, (size_t)icc_size, picture.pixels, picture.width, picture.height,
                                         (ColourLayout)layout);
    if (result != COLOUR_CONVERTED) sys_log(format, "%s", colour_result_text(result));
    return result == COLOUR_CONVERTED;
}

namespace {

// Ghostscript's default CMYK, a SWOP press profile, from Debian's libgs-common: what a CMYK file
// without a profile of its own is nearly always meant for. Touched only inside load_image, which
// the host never calls twice at once.
ColourCmykDefault cmyk_default = {"/usr/share/color/icc/ghostscript/default_cmyk.icc", false, nullptr};

}  // namespace

void sys_cmyk_to_rgba(SysFormat format, const uint8_t* icc, uint64_t icc_size, SysPicture picture, int layout) {
    if (sys_apply_profile(format, icc, icc_size, picture, layout)) return;
    bool first = !cmyk_default.tried;
    if (!colour_cmyk_default_to_srgb(&cmyk_default, picture.pixels, picture.width, picture.height, (ColourLayout)layout) &&
        first)
        sys_log(format, "no default CMYK profile at %s: CMYK without a profile is shown by the plain formula",
                cmyk_default.path);
}

void sys_unpremultiply(uint8_t* pixels, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
        uint8_t* p = pixels + i * 4;
        uint32_t a = p[3];
        if (a == 255) continue;
        if (a == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; c++) {
            uint32_t v = ((uint32_t)p[c] * 255 + a / 2) / a;
            p[c] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
}

namespace {

constexpr uint64_t PREFAULT_MIN_BYTES = 8u << 20;
constexpr uint64_t PAGE_BYTES = 4096;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages fault as usual
#endif

// The kernel maps the pages writable without writing to them: the decoder may already be
// writing rows into the same pages, and their bytes stay as it leaves them.
void* prefault_pages(void* context) {
    SysPrefault* prefault = (SysPrefault*)context;
    madvise(prefault->start, prefault->bytes, MADV_POPULATE_WRITE);
    return nullptr;
}

}  // namespace

void sys_prefault_begin(SysPrefault* prefault, uint8_t* block, uint64_t bytes) {
    prefault->thread = 0;
    // Whole pages inside the block only.
    uintptr_t first = ((uintptr_t)block + PAGE_BYTES - 1) & ~(uintptr_t)(PAGE_BYTES - 1);
    uintptr_t end = ((uintptr_t)block + bytes) & ~(uintptr_t)(PAGE_BYTES - 1);
    if (bytes < PREFAULT_MIN_BYTES || end <= first) return;
    prefault->start = (void*)first;
    prefault->bytes = end - first;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, prefault_pages, prefault) == 0) prefault->thread = (unsigned long)thread;
}

void sys_prefault_end(SysPrefault* prefault) {
    if (!prefault->thread) return;
    pthread_join((pthread_t)prefault->thread, nullptr);
    prefault->thread = 0;
}
