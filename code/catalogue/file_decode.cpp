// load_file: read, decode under decode_lock, check, convert, store, then count the pictures in
// and enforce the memory budget. The scratch arena and decode_lock are released on every path;
// pixel blocks a plug-in handed over are either stored or freed, never left behind.
#include "catalogue/file_decode.h"
#include <emmintrin.h>
#include <limits.h>
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/str.h"

OsMutex decode_lock;

void decode_init() {
    os_mutex_init(&decode_lock);
    memory_budget_init();
}

// Both targets are x86-64, where SSE2 is always there: four pixels per step, one pass in place.
void swap_red_blue(u8* pixels, s64 count) {
    const __m128i green_alpha = _mm_set1_epi32((int)0xFF00FF00u), low_byte = _mm_set1_epi32(0xFF);
    s64 i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i* at = (__m128i*)(pixels + 4 * i);
        __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        a = _mm_or_si128(_mm_and_si128(a, green_alpha),
                         _mm_or_si128(_mm_and_si128(_mm_srli_epi32(a, 16), low_byte),
                                      _mm_slli_epi32(_mm_and_si128(a, low_byte), 16)));
        b = _mm_or_si128(_mm_and_si128(b, green_alpha),
                         _mm_or_si128(_mm_and_si128(_mm_srli_epi32(b, 16), low_byte),
                                      _mm_slli_epi32(_mm_and_si128(b, low_byte), 16)));
        _mm_storeu_si128(at, a);
        _mm_storeu_si128(at + 1, b);
    }
    for (; i < count; i++) {
        u32 word;
        memcpy(&word, pixels + 4 * i, 4);
        word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
        memcpy(pixels + 4 * i, &word, 4);
    }
}

static void log_at(const char* function, int line) { log_printf("[%s:%i] ", function, line); }

// What a successful call produced, held until it is committed to the entry.
struct DecodedPictures {
    u8 flags;
    s64 width, height;
    s64 frame_count;
    Frame frame;    // frame_count 1
    Frame* frames;  // frame_count > 1
    u32 total_delay;
};

// Frees the pixel blocks of a zero-result image that fails a check: they were handed over.
static void free_handed_pixels(const PluginImage* image) {
    if (!image->frames) return;
    for (s64 i = 0; i < image->frame_count; i++) {
        if (image->frames[i].pixels) mem_free(image->frames[i].pixels);
    }
}

// Chooses the plug-in, calls it and checks the result. Runs with decode_lock held; image.frames
// lives in the scratch arena, so everything kept is copied out before the caller resets it.
static bool decode_with_plugin(const FileEntry* entry, Str file, DecodedPictures* out) {
    FormatEntry format = format_get(entry->format);
    const Plugin* plugin = nullptr;
    const PluginFormat* record = nullptr;
    s64 position = 0;
    for (; position < plugin_list.len; position++) {
        plugin = array_at<Plugin>(plugin_list, position);
        record = plugin_format_for(plugin, format.ext);
        if (record) break;
    }
    if (!record) return false;

    PluginImage image = {};
    Str ext = format.ext;
    s32 result = plugin->load_image(&ext, file.len, (const uint8_t*)file.data, 1.0, &image);
    if (result != 0) {
        log_at("plugin_load_file", 157);
        log_printf("Plugin %i: Fail %i!\n", (int)position, result);
        return false;
    }
    // Negative sizes and sizes whose byte count does not fit 63 bits are as unusable as zero.
    if (image.width <= 0 || image.height <= 0 || image.width > INT64_MAX / 4 / image.height) {
        log_at("plugin_load_file", 163);
        log_printf("Plugin %i: Invalid file dimensions!\n", (int)position);
        if (image.frame_count > 0) free_handed_pixels(&image);
        return false;
    }
    if (image.frame_count <= 0) {
        log_at("plugin_load_file", 169);
        log_printf("Plugin %i: Invalid frame_count!\n", (int)position);
        return false;
    }
    bool frames_valid = image.frames != nullptr;
    for (s64 i = 0; frames_valid && i < image.frame_count; i++) frames_valid = image.frames[i].pixels != nullptr;
    if (!frames_valid) {
        log_at("plugin_load_file", 175);
        log_printf("Plugin %i: Invalid frames!\n", (int)position);
        free_handed_pixels(&image);
        return false;
    }

    bool vector = (record->flags & PLUGIN_FORMAT_VECTOR) != 0;
    s64 count = image.frame_count;
    if (count > 1 && vector) {
        for (s64 i = 1; i < count; i++) mem_free(image.frames[i].pixels);
        count = 1;
    }
    s64 bytes = 4 * image.width * image.height;
    *out = DecodedPictures{};
    out->flags = vector ? FILE_VECTOR : 0;
    out->width = image.width;
    out->height = image.height;
    if (count == 1) {
        out->frame_count = 1;
        out->frame.full = Bitmap{image.width, image.height, image.frames[0].pixels, bytes};
        return true;
    }
    Allocator* allocator = thread_allocator();
    Frame* frames = (u64)count <= UINT64_MAX / sizeof(Frame)
                        ? (Frame*)allocator->alloc_zeroed(allocator->user, (u64)count * sizeof(Frame))
                        : nullptr;
    if (!frames) {
        free_handed_pixels(&image);
        return false;
    }
    u32 total_delay = 0;
    for (s64 i = 0; i < count; i++) {
        u64 delay = image.frames[i].delay;
        if (delay < 100) delay = 100;
        frames[i].delay = (s64)delay;
        frames[i].full = Bitmap{image.width, image.height, image.frames[i].pixels, bytes};
        total_delay += (u32)delay;
    }
    out->frame_count = count;
    out->frames = frames;
    out->total_delay = total_delay;
    return true;
}

void load_file(FileEntry* entry, Str path) {
    log_at("plugin_load_file", 122);
    log_printf("Loading file %.*s...\n", (int)entry->name.len, entry->name.data ? entry->name.data : "");
    // A caller may hand over an entry that still holds pictures; drop them so the totals stay exact.
    if (entry->state == FILE_LOADED) file_release_pictures(entry);

    bool decoded_ok = false;
    DecodedPictures decoded = {};
    Str file = read_entire_file(path);
    if (!file.data) {
        log_at("plugin_load_file", 130);
        log_printf("Failed to load image from path.\n");
    } else {
        entry->file_size = file.len;
        os_mutex_enter(&decode_lock);
        decoded_ok = decode_with_plugin(entry, file, &decoded);
        scratch_reset(0);
        os_mutex_leave(&decode_lock);
        file_data_free(file);
    }

    if (decoded_ok) {
        // The blocks are the host's now; the swap needs no lock.
        s64 pixel_count = decoded.width * decoded.height;
        if (decoded.frame_count == 1) {
            swap_red_blue(decoded.frame.full.pixels, pixel_count);
        } else {
            for (s64 i = 0; i < decoded.frame_count; i++) swap_red_blue(decoded.frames[i].full.pixels, pixel_count);
        }
    }

    os_mutex_enter(&budget_lock);
    if (decoded_ok) {
        entry->flags = decoded.flags;
        entry->width = decoded.width;
        entry->height = decoded.height;
        entry->frame_count = decoded.frame_count;
        entry->frame = decoded.frame;
        entry->frames = decoded.frames;
        entry->total_delay = decoded.total_delay;
        entry->view_center[0] = (f32)(decoded.width / 2);
        entry->view_center[1] = (f32)(decoded.height / 2);
        entry->last_used = (u64)total_ms.load(std::memory_order_relaxed);
        entry->state = FILE_LOADED;
        memory_budget_add_decoded(entry);
    } else {
        entry->state = FILE_FAILED;
    }
    os_mutex_leave(&budget_lock);

    if (!decoded_ok) {
        log_at("load_file", 871);
        log_printf("FAILED TO LOAD IMAGE\n");
    }
}
