// Decoding one catalogue entry through the plug-in that registered its extension, the one
// plug-in call that load_file and the vector re-render share (choice, lock, call, checks), and
// the conversion of the result. Any thread; each thread decodes in its own scratch arena.
#pragma once
#include "catalogue/file_entry.h"
#include "catalogue/plugin_api.h"
#include "foundation/log_sites.h"
#include "foundation/os.h"

// Creates budget_lock; start-up, before plug-in discovery.
void decode_init();

// The log lines of one decode path (foundation/log_sites.h).
struct DecodeLogSite {
    LogSite failed, bad_dimensions, bad_frame_count, bad_frames, declined, sniffed;
};
constexpr DecodeLogSite LOAD_FILE_LOG = {LOG_PLUGIN_FAILED,          LOG_PLUGIN_BAD_DIMENSIONS,
                                         LOG_PLUGIN_BAD_FRAME_COUNT, LOG_PLUGIN_BAD_FRAMES,
                                         LOG_PLUGIN_DECLINED,        LOG_FILE_SNIFFED};
constexpr DecodeLogSite RENDER_VECTOR_LOG = {LOG_RENDER_FAILED,          LOG_RENDER_BAD_DIMENSIONS,
                                             LOG_RENDER_BAD_FRAME_COUNT, LOG_RENDER_BAD_FRAMES,
                                             LOG_RENDER_DECLINED,        LOG_RENDER_SNIFFED};

// What one plug-in call produced.
struct PluginDecode {
    PluginImage image;    // checked; its frames array lies in this thread's scratch arena
    s64 position;         // the plug-in's position in plugin_list, -1 when none qualified
    bool vector;          // the record that chose the plug-in carries PLUGIN_FORMAT_VECTOR
    FileFailure failure;  // FAILURE_NONE when image holds a valid result
};

// Decodes file, named with the extension of the format table entry format, at scale. When the
// file's first bytes are the signature of another known format, that format's extension is
// used instead (logged; a container format such as TIFF only when no plug-in registered the
// name's own extension). The plug-ins whose first record for the extension qualifies (with
// vector_only, only a record carrying PLUGIN_FORMAT_VECTOR does) are called in priority order,
// each under its own lock: one that declines (logged) hands the file to the next; the first
// other result is final. A non-zero result and a result that fails the checks are logged at
// site and become a failure; the pixel blocks of a result that fails the checks are freed. On
// success the caller owns every pixel block, reads the frames array, and then empties the
// scratch arena (scratch_reset(0)), as it must after a failure too.
bool plugin_decode(s64 format, Str file, f64 scale, bool vector_only, const DecodeLogSite& site, PluginDecode* out);

// Reads the file at path (its full path) and decodes it into entry, a catalogue entry normally
// in FILE_LISTED or FILE_UNLOADED; the outcome is entry->state, FILE_LOADED or FILE_FAILED with
// entry->failure saying why. After a success the memory budget may release other entries'
// pictures. Logs as it goes.
void load_file(FileEntry* entry, Str path);

// Logs "FAILED TO LOAD IMAGE" with the entry's name and its failure, from site.
void log_failed_image(const LogSite& site, const FileEntry* entry);

// Swaps bytes 0 and 2 of each of the count 4-byte pixels, in place: R, G, B, A <-> B, G, R, A.
void swap_red_blue(u8* pixels, s64 count);
