// The plug-in call shared by every decode, and load_file: read, decode under the plug-in's lock
// (its blocks counted in the decode's account as it takes them), check, convert, store, then
// count the pictures in and enforce the memory budget. The scratch arena and the lock are
// released on every path; pixel blocks a plug-in handed over are either stored or freed, never
// left behind, and what they held of the budget goes with them.
#include "catalogue/file_decode.h"
#include <emmintrin.h>
#include <limits.h>
#include "catalogue/file_failure.h"
#include "catalogue/format_sniff.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/millisecond_clock.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/str.h"

void decode_init() { memory_budget_init(); }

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

void log_failed_image(const LogSite& site, const FileEntry* entry) {
    log_prefix(site);
    Str reason = file_failure_text(entry->failure ? entry->failure : (FileFailure)FAILURE_UNDECODED);
    log_printf("FAILED TO LOAD IMAGE %.*s: %.*s\n", (int)entry->name.len, entry->name.data ? entry->name.data : "",
               (int)reason.len, reason.data);
}

// Frees the pixel blocks of a zero-result image that fails a check: they were handed over.
static void free_handed_pixels(const PluginImage* image) {
    if (!image->frames) return;
    for (s64 i = 0; i < image->frame_count; i++) {
        if (image->frames[i].pixels) mem_free(image->frames[i].pixels);
    }
}

// The plug-ins asked during one decode, by position (those from 64 on are not told apart).
typedef u64 AskedPlugins;
static bool was_asked(AskedPlugins asked, s64 position) { return position < 64 && (asked >> position & 1); }

// Whether any plug-in not asked yet has a record for ext that qualifies.
static bool registered(Str ext, bool vector_only, AskedPlugins asked = 0) {
    for (s64 position = 0; position < plugin_list.len; position++) {
        if (was_asked(asked, position)) continue;
        const PluginFormat* found = plugin_format_for(array_at<Plugin>(plugin_list, position), ext);
        if (found && (!vector_only || (found->flags & PLUGIN_FORMAT_VECTOR))) return true;
    }
    return false;
}

// The extension the plug-ins are asked with: the name's own, or the one the content's signature
// names (the first of that format's extensions some plug-in registered).
static Str decode_extension(Str named, const SniffedFormat* sniffed, bool vector_only, const DecodeLogSite& site) {
    if (!sniffed || sniffed_format_has(sniffed, named)) return named;
    if (sniffed->container && registered(named, vector_only)) return named;
    for (s64 i = 0; i < sniffed->ext_count; i++) {
        Str ext = str_from(sniffed->exts[i]);
        if (!registered(ext, vector_only)) continue;
        log_prefix(site.sniffed);
        if (named.len > 0)
            log_printf("Named .%.*s but holds %s data: decoded as .%.*s\n", (int)named.len, named.data, sniffed->name,
                       (int)ext.len, ext.data);
        else
            log_printf("Named without an extension but holds %s data: decoded as .%.*s\n", sniffed->name, (int)ext.len,
                       ext.data);
        return ext;
    }
    return named;
}

// Checks a zero result of the plug-in at position; false (logged, handed pixels freed) when it
// breaks a rule of the interface.
static bool result_valid(const PluginImage& image, int position, const DecodeLogSite& site) {
    // Negative sizes and sizes whose byte count does not fit 63 bits are as unusable as zero.
    if (image.width <= 0 || image.height <= 0 || image.width > INT64_MAX / 4 / image.height) {
        log_prefix(site.bad_dimensions);
        log_printf("Plugin %i: Invalid file dimensions!\n", position);
        if (image.frame_count > 0) free_handed_pixels(&image);
        return false;
    }
    if (image.frame_count <= 0) {
        log_prefix(site.bad_frame_count);
        log_printf("Plugin %i: Invalid frame_count!\n", position);
        return false;
    }
    bool frames_valid = image.frames != nullptr;
    for (s64 i = 0; frames_valid && i < image.frame_count; i++) frames_valid = image.frames[i].pixels != nullptr;
    if (!frames_valid) {
        log_prefix(site.bad_frames);
        log_printf("Plugin %i: Invalid frames!\n", position);
        free_handed_pixels(&image);
        return false;
    }
    return true;
}

// Whether a plug-in's reduced answer reports a natural size its picture can be a reduction of;
// logged as the bad dimensions it would give.
static bool full_size_valid(const PluginImage& image, s64 full_width, s64 full_height, int position,
                            const DecodeLogSite& site) {
    bool valid = full_width > 0 && full_height > 0 && full_width <= INT64_MAX / 4 / full_height &&
                 image.width <= full_width && image.height <= full_height;
    if (!valid) {
        log_prefix(site.bad_dimensions);
        log_printf("Plugin %i: Invalid file dimensions!\n", position);
        free_handed_pixels(&image);
    }
    return valid;
}

// The plug-ins that registered ext, in priority order, until one does not decline: *taken then
// says so and the result is final (true when it is a valid picture). Without taken, nobody
// took the file under ext and out is as it was. Plug-ins in *asked are passed over, and those
// asked here are added.
static bool decode_as(Str ext, Str file, const DecodeRequest& request, const DecodeLogSite& site, PluginDecode* out,
                      bool* taken, AskedPlugins* asked, DecodeBudget* budget) {
    *taken = true;
    bool reduce = request.box_width > 0 && request.box_height > 0;
    for (s64 position = 0; position < plugin_list.len; position++) {
        const Plugin* plugin = array_at<Plugin>(plugin_list, position);
        const PluginFormat* record = plugin_format_for(plugin, ext);
        if (!record || (request.vector_only && !(record->flags & PLUGIN_FORMAT_VECTOR))) continue;
        if (was_asked(*asked, position)) continue;
        if (position < 64) *asked |= 1ull << position;

        PluginImage image = {};
        Str call_ext = ext;  // the plug-in may not keep or change the host's copy
        s64 full_width = 0, full_height = 0;
        bool reduced = false;
        os_mutex_enter(plugin->lock);
        s32 result = PLUGIN_DECLINED;
        if (reduce && plugin->load_reduced) {
            int64_t w = 0, h = 0;
            decode_budget_begin(budget);
            result = plugin->load_reduced(&call_ext, file.len, (const uint8_t*)file.data, request.box_width,
                                          request.box_height, &w, &h, &image);
            decode_budget_end();
            full_width = w;
            full_height = h;
            reduced = result != PLUGIN_DECLINED;
            if (!reduced) {
                decode_budget_settle(budget, 0);
                scratch_reset(0);
                image = PluginImage{};
                call_ext = ext;
            }
        }
        if (!reduced) {
            decode_budget_begin(budget);
            result = plugin->load_image(&call_ext, file.len, (const uint8_t*)file.data, request.scale, &image);
            decode_budget_end();
        }
        os_mutex_leave(plugin->lock);
        if (result == PLUGIN_DECLINED) {
            log_prefix(site.declined);
            log_printf("Plugin %i: Declined, asking the next\n", (int)position);
            decode_budget_settle(budget, 0);
            scratch_reset(0);  // each plug-in starts with an empty scratch arena
            continue;
        }
        out->position = position;
        out->vector = (record->flags & PLUGIN_FORMAT_VECTOR) != 0;
        out->image = image;
        if (result != 0) {
            log_prefix(site.failed);
            log_printf("Plugin %i: Fail %i!\n", (int)position, result);
            // A plug-in refused memory by the budget fails for that, whatever it calls it (a
            // library may report its failed allocation as damaged data).
            out->failure = decode_budget_refused(budget) ? (FileFailure)FAILURE_OVER_BUDGET
                                                         : file_failure_of_plugin_code(plugin->name, result);
            out->budget_no_room = budget && budget->refused_no_room && !budget->refused_too_large;
            decode_budget_settle(budget, 0);
            return false;
        }
        if (!result_valid(image, (int)position, site) ||
            (reduced && !full_size_valid(image, full_width, full_height, (int)position, site))) {
            decode_budget_settle(budget, 0);
            out->failure = FAILURE_UNDECODED;
            return false;
        }
        if (reduced) {
            // A reduced decode is one picture; a reduction that reduces nothing is the picture.
            for (s64 i = 1; i < image.frame_count; i++) mem_free(image.frames[i].pixels);
            out->image.frame_count = 1;
            out->reduced = image.width < full_width || image.height < full_height;
            out->full_width = full_width;
            out->full_height = full_height;
            if (out->reduced) {
                log_prefix(site.reduced);
                log_printf("Plugin %i: Reduced to %lldx%lld of %lldx%lld\n", (int)position, (long long)image.width,
                           (long long)image.height, (long long)full_width, (long long)full_height);
            }
        }
        out->failure = FAILURE_NONE;
        u64 frame_bytes = 4 * (u64)image.width * (u64)image.height;
        out->budget_bytes = decode_budget_settle(budget, (u64)out->image.frame_count * frame_bytes);
        return true;
    }
    *taken = false;
    return false;
}

bool plugin_decode(s64 format, Str file, const DecodeRequest& request, const DecodeLogSite& site, PluginDecode* out,
                   DecodeBudget* budget) {
    *out = PluginDecode{};
    out->position = -1;
    // Nobody takes it: no plug-in registered the extension, or every one of them declined.
    out->failure = FAILURE_UNSUPPORTED;
    FormatEntry entry = format_get(format);
    const SniffedFormat* sniffed = format_sniff((const u8*)file.data, file.len);
    Str ext = decode_extension(entry.ext, sniffed, request.vector_only, site);
    bool taken = false;
    AskedPlugins asked = 0;
    bool ok = decode_as(ext, file, request, site, out, &taken, &asked, budget);
    if (taken || !sniffed) return ok;
    // Nobody took it under that extension (none registered it, or all declined): the plug-ins
    // not asked yet of the format its signature names are asked under that format's other
    // extensions.
    for (s64 i = 0; i < sniffed->ext_count; i++) {
        Str other = str_from(sniffed->exts[i]);
        if (str_equal(other, ext) || !registered(other, request.vector_only, asked)) continue;
        log_prefix(site.sniffed);
        log_printf("Not taken as .%.*s; its signature says %s: asking as .%.*s\n", (int)ext.len,
                   ext.data ? ext.data : "", sniffed->name, (int)other.len, other.data);
        ok = decode_as(other, file, request, site, out, &taken, &asked, budget);
        if (taken) return ok;
        ext = other;
    }
    return false;
}

// Takes the pictures of a checked result out of the scratch arena. A vector registration keeps
// only the first frame. False (every block freed) when the frames array cannot be had.
static bool take_pictures(const PluginDecode& decode, DecodedFile* out) {
    const PluginImage& image = decode.image;
    s64 count = image.frame_count;
    if (count > 1 && decode.vector) {
        for (s64 i = 1; i < count; i++) mem_free(image.frames[i].pixels);
        count = 1;
    }
    s64 bytes = 4 * image.width * image.height;
    bool damaged = false;
    for (s64 i = 0; i < count; i++) damaged = damaged || (image.frames[i].flags & PLUGIN_FRAME_DAMAGED);
    out->flags = (u8)((decode.vector ? FILE_VECTOR : 0) | (damaged ? FILE_DAMAGED : 0));
    out->width = image.width;
    out->height = image.height;
    if (decode.reduced) {
        out->width = decode.full_width;
        out->height = decode.full_height;
        out->frame_count = 1;
        out->reduced = Bitmap{image.width, image.height, image.frames[0].pixels, bytes};
        return true;
    }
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
    out->play_count = image.play_count > UINT32_MAX ? UINT32_MAX : (u32)image.play_count;
    return true;
}

static FileFailure read_failure(u8 why) {
    switch (why) {
    case FILE_READ_MISSING: return FAILURE_NOT_FOUND;
    case FILE_READ_TOO_LARGE: return FAILURE_TOO_LARGE;
    default: return FAILURE_UNREADABLE;
    }
}

// What a decode's pictures take of the decoded half: its full pictures, or its reduced one.
static u64 decoded_picture_bytes(const DecodedFile* decoded) {
    if (decoded->reduced.pixels) return (u64)decoded->reduced.size;
    if (decoded->frames) return (u64)decoded->frame_count * (u64)decoded->frames[0].full.size;
    return (u64)decoded->frame.full.size;
}

void decoded_file_free(DecodedFile* decoded) {
    memory_budget_give(decoded->budget_bytes);
    if (decoded->frame.full.pixels) mem_free(decoded->frame.full.pixels);
    if (decoded->frame.scaled.pixels) mem_free(decoded->frame.scaled.pixels);
    if (decoded->reduced.pixels) mem_free(decoded->reduced.pixels);
    if (decoded->frames) {
        for (s64 i = 0; i < decoded->frame_count; i++) mem_free(decoded->frames[i].full.pixels);
        mem_free(decoded->frames);
    }
    FileFailure failure = decoded->failure;
    *decoded = DecodedFile{};
    decoded->failure = failure;
    decoded->file_size = -1;
}

void decode_file(Str name, Str path, s64 format, const DecodeRequest& request, const BudgetClaim& claim,
                 DecodedFile* out) {
    log_prefix(LOG_LOADING_FILE);
    log_printf("Loading file %.*s...\n", (int)name.len, name.data ? name.data : "");
    *out = DecodedFile{};
    out->file_size = -1;

    u8 why = FILE_READ_OK;
    Str file = path.data ? read_entire_file_checked(path, &why) : Str{};
    if (!file.data) {
        log_prefix(LOG_FILE_UNREADABLE);
        log_printf("Failed to load image from path.\n");
        // Without a path there was nothing to read: not even its path fits in memory.
        out->failure = path.data ? read_failure(why) : (FileFailure)FAILURE_TOO_LARGE;
        return;
    }
    out->file_size = file.len;
    PluginDecode decode;
    DecodeBudget budget = {};
    budget.claim = claim;
    bool plugin_ok = plugin_decode(format, file, request, LOAD_FILE_LOG, &decode, &budget);
    decode_budget_free(&budget);
    bool decoded_ok = plugin_ok && take_pictures(decode, out);
    FileFailure failure = file.len == 0 ? (FileFailure)FAILURE_EMPTY : decode.failure;
    if (decoded_ok) failure = FAILURE_NONE;
    else if (failure == FAILURE_NONE) failure = FAILURE_TOO_LARGE;  // no memory for the frames
    scratch_reset(0);
    file_data_free(file);
    out->failure = failure;
    out->budget_no_room = decode.budget_no_room;
    // The budget follows the pictures that are left (a vector registration keeps one frame).
    u64 held = decoded_ok ? decoded_picture_bytes(out) : 0;
    if (held > decode.budget_bytes) decoded_taken += held - decode.budget_bytes;
    else memory_budget_give(decode.budget_bytes - held);
    out->budget_bytes = held;
    if (!decoded_ok) return;

    // The blocks are the host's now; the swap needs no lock.
    s64 pixel_count = decode.image.width * decode.image.height;
    if (out->reduced.pixels) {
        swap_red_blue(out->reduced.pixels, pixel_count);
    } else if (out->frame_count == 1) {
        swap_red_blue(out->frame.full.pixels, pixel_count);
    } else {
        for (s64 i = 0; i < out->frame_count; i++) swap_red_blue(out->frames[i].full.pixels, pixel_count);
    }
}

bool decode_commit(FileEntry* entry, DecodedFile* decoded, const BudgetKeep* keep, bool may_drop) {
    MutexScope lock(&budget_lock);
    // The entry may hold a reduced picture, or pictures a caller left; the totals stay exact.
    if (entry->state == FILE_LOADED || entry->state == FILE_REDUCED || entry->reduced.pixels)
        file_release_pictures(entry);
    if (decoded->failure == FAILURE_OVER_BUDGET && decoded->budget_no_room) {
        // A decode ahead that fits only once the pictures kept are gone: the entry stays to be
        // decoded when it is asked for (perhaps now, when it was asked for meanwhile).
        decoded_file_free(decoded);
        return false;
    }
    if (decoded->file_size >= 0) entry->file_size = decoded->file_size;
    if (decoded->failure != FAILURE_NONE) {
        entry->flags = (u8)(entry->flags & ~FILE_DAMAGED);
        entry->state = FILE_FAILED;
        entry->failure = decoded->failure;
        decoded_file_free(decoded);
        log_failed_image(LOG_LOAD_FAILED, entry);
        return true;
    }
    // A picture shown before keeps its place; a new one is centred.
    bool sized_before = entry->width == decoded->width && entry->height == decoded->height;
    entry->flags = (u8)((entry->flags & ~(FILE_VECTOR | FILE_DAMAGED)) | decoded->flags);
    entry->failure = FAILURE_NONE;
    entry->width = decoded->width;
    entry->height = decoded->height;
    if (!sized_before || (entry->flags & FILE_FRESH)) {
        entry->view_center[0] = (f32)(decoded->width / 2);
        entry->view_center[1] = (f32)(decoded->height / 2);
    }
    entry->last_used = (u64)total_ms.load(std::memory_order_relaxed);
    bool kept = true;
    if (decoded->reduced.pixels) {
        entry->frame_count = 0;
        entry->reduced = decoded->reduced;
        entry->state = FILE_REDUCED;
        // A reduced picture counts with the scaled ones once it is stored.
        memory_budget_give(decoded->budget_bytes);
        scaled_count += 1;
        scaled_bytes += (u64)decoded->reduced.size;
    } else {
        entry->frame_count = decoded->frame_count;
        entry->frame = decoded->frame;
        // A scaled picture made with the decode for the zoom the entry is shown at.
        if (entry->frame.scaled.pixels) {
            scaled_count += 1;
            scaled_bytes += (u64)entry->frame.scaled.size;
        }
        entry->frames = decoded->frames;
        entry->total_delay = decoded->total_delay;
        entry->play_count = decoded->play_count;
        entry->state = FILE_LOADED;
        kept = memory_budget_add_decoded(entry, keep, may_drop, decoded->budget_bytes);
        if (!kept && may_drop) {
            log_prefix(LOG_BUDGET_UNLOAD);
            log_printf("unload\n");
            file_release_pictures(entry);
        }
    }
    FileFailure failure = decoded->failure;
    *decoded = DecodedFile{};
    decoded->failure = failure;
    decoded->file_size = -1;
    return kept || !may_drop;
}

// The budget leaves alone the entry being decoded, whose pictures the commit replaces.
static void keep_loading_entry(const void* user, BudgetKeep* keep) {
    keep->entries[0] = (const FileEntry*)user;
    keep->count = 1;
}

void load_file(FileEntry* entry, Str path) {
    DecodedFile decoded;
    BudgetClaim claim = {keep_loading_entry, entry, false};
    decode_file(entry->name, path, entry->format, DECODE_WHOLE, claim, &decoded);
    decode_commit(entry, &decoded, nullptr, false);
}
