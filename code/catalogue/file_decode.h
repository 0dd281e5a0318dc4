// Decoding one catalogue entry through the plug-in that registered its extension: the one
// plug-in call that every decode and the vector re-render share (choice, lock, call, checks),
// the conversion of the result, and its commit to the entry. Any thread; each thread decodes in
// its own scratch arena, and only the commit touches the entry.
#pragma once
#include "catalogue/decode_budget.h"
#include "catalogue/file_entry.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_api.h"
#include "foundation/log_sites.h"
#include "foundation/os.h"

// Creates budget_lock; start-up, before plug-in discovery.
void decode_init();

// The log lines of one decode path (foundation/log_sites.h).
struct DecodeLogSite {
    LogSite failed, bad_dimensions, bad_frame_count, bad_frames, declined, sniffed, reduced;
};
constexpr DecodeLogSite LOAD_FILE_LOG = {LOG_PLUGIN_FAILED,          LOG_PLUGIN_BAD_DIMENSIONS,
                                         LOG_PLUGIN_BAD_FRAME_COUNT, LOG_PLUGIN_BAD_FRAMES,
                                         LOG_PLUGIN_DECLINED,        LOG_FILE_SNIFFED,
                                         LOG_PLUGIN_REDUCED};
constexpr DecodeLogSite RENDER_VECTOR_LOG = {LOG_RENDER_FAILED,          LOG_RENDER_BAD_DIMENSIONS,
                                             LOG_RENDER_BAD_FRAME_COUNT, LOG_RENDER_BAD_FRAMES,
                                             LOG_RENDER_DECLINED,        LOG_RENDER_SNIFFED,
                                             LOG_RENDER_REDUCED};

// What the plug-ins are asked for.
struct DecodeRequest {
    f64 scale;         // 1.0 except for a vector re-render
    bool vector_only;  // only a record carrying PLUGIN_FORMAT_VECTOR qualifies
    // Above 0: the picture is about to be fitted into a box of this size, and a plug-in with a
    // reduced decode is asked for that first (plugin_api.h).
    s64 box_width, box_height;
};
constexpr DecodeRequest DECODE_WHOLE = {1.0, false, 0, 0};

// What one plug-in call produced.
struct PluginDecode {
    PluginImage image;    // checked; its frames array lies in this thread's scratch arena
    s64 position;         // the plug-in's position in plugin_list, -1 when none qualified
    bool vector;          // the record that chose the plug-in carries PLUGIN_FORMAT_VECTOR
    // The reduced decode answered with a picture smaller than the natural size, which is
    // full_width x full_height.
    bool reduced;
    s64 full_width, full_height;
    FileFailure failure;  // FAILURE_NONE when image holds a valid result
    // With an account: what the result's pictures hold of decoded_taken, now the caller's.
    u64 budget_bytes;
    // The budget refused the plug-in only because the pictures its decode had to leave alone
    // held the room (a decode ahead of the user): it may fit later.
    bool budget_no_room;
};

// Decodes file, named with the extension of the format table entry format, as request asks.
// When the file's first bytes are the signature of another known format, that format's
// extension is used instead (logged; a container format such as TIFF only when no plug-in
// registered the name's own extension). The plug-ins whose first record for the extension
// qualifies are called in priority order, each under its own lock: one that declines (logged)
// hands the file to the next; the first other result is final. When no plug-in registered the
// extension, or every one declined, and the bytes are of a known format, that format's other
// extensions are tried the same way (logged) with the plug-ins not asked yet, so a file opens by
// its content whatever its name; otherwise the failure is FAILURE_UNSUPPORTED. A plug-in that declines a
// reduced decode is asked for the whole picture. A non-zero result and a result that fails the
// checks are logged at site and become a failure; the pixel blocks of a result that fails the
// checks are freed. On success the caller owns every pixel block, reads the frames array, and
// then empties the scratch arena (scratch_reset(0)), as it must after a failure too. With a
// budget, every call of a plug-in is counted in that account (decode_budget.h): a plug-in that
// fails after the budget refused it fails as FAILURE_OVER_BUDGET, and on success the pictures'
// bytes pass to out->budget_bytes. Call it holding neither catalogue_lock nor budget_lock: a
// plug-in's lock is taken, and under it the budget may have to make room.
bool plugin_decode(s64 format, Str file, const DecodeRequest& request, const DecodeLogSite& site, PluginDecode* out,
                   DecodeBudget* budget = nullptr);

// A decode made without touching its entry, held until it is committed: the pictures in
// B, G, R, A order, or why there are none.
struct DecodedFile {
    FileFailure failure;  // FAILURE_NONE: the pictures below are valid and owned here
    s64 file_size;        // the bytes read; -1 when the file was not read
    u8 flags;             // FILE_VECTOR, FILE_DAMAGED
    s64 width, height;    // the natural size, of a reduced decode too
    s64 frame_count;      // 1 for a still picture and a reduced decode
    Frame frame;          // a still picture's full picture (and a scaled one made with it, for
                          // scaled_for); empty for a reduced decode
    Frame* frames;        // frame_count > 1
    u32 total_delay;
    u32 play_count;
    Bitmap reduced;       // a reduced decode's picture
    // What the pictures hold of decoded_taken (the full pictures' sizes, or the reduced one's)
    // until they are committed or freed.
    u64 budget_bytes;
    // FAILURE_OVER_BUDGET only because the pictures a decode ahead must leave alone held the
    // room: the file may fit once they are gone, and is not failed for it.
    bool budget_no_room;
};

// Logs "Loading file NAME...", reads the file at path (its full path) and decodes it as request
// asks, counted against the decoded budget as claim says (keep_for, within; see memory_budget.h);
// the pictures or the failure go to out. Takes no lock but the plug-in's and, when the budget
// must make room, catalogue_lock and budget_lock inside it: call it holding neither. The file's
// bytes are released before it returns.
void decode_file(Str name, Str path, s64 format, const DecodeRequest& request, const BudgetClaim& claim,
                 DecodedFile* out);
// Frees whatever pictures decoded holds, gives back what they held of the budget and empties it.
void decoded_file_free(DecodedFile* decoded);

// Stores a decode in entry, a catalogue entry without full pictures (a reduced one is replaced):
// FILE_LOADED, FILE_REDUCED or FILE_FAILED with entry->failure saying why, logged as "FAILED TO
// LOAD IMAGE". The pictures pass to the entry and decoded is emptied. A full decode is counted in
// and the memory budget enforced, never releasing an entry of keep (may be null); when the
// budget cannot be met and may_drop is set, nothing else is released, the new pictures are
// released again (the entry becomes FILE_UNLOADED) and false is returned. A decode the budget
// had no room for yet (budget_no_room) leaves the entry as it was and returns false too. Takes
// budget_lock; the caller holds catalogue_lock, or runs before any other thread, so that the
// entry cannot move.
bool decode_commit(FileEntry* entry, DecodedFile* decoded, const BudgetKeep* keep, bool may_drop);

// Reads the file at path (its full path) and decodes it whole into entry, a catalogue entry
// normally in FILE_LISTED or FILE_UNLOADED (one holding pictures drops them first): decode_file
// as the file asked for, keeping nothing but entry itself from the budget, then decode_commit,
// on the calling thread. Logs as it goes. Call it without catalogue_lock and budget_lock, before
// any other thread touches the catalogue.
void load_file(FileEntry* entry, Str path);

// Logs "FAILED TO LOAD IMAGE" with the entry's name and its failure, from site.
void log_failed_image(const LogSite& site, const FileEntry* entry);

// Swaps bytes 0 and 2 of each of the count 4-byte pixels, in place: R, G, B, A <-> B, G, R, A.
void swap_red_blue(u8* pixels, s64 count);
