// The per-file records of the catalogue: FileEntry with its Frames and Bitmaps, the FileState
// values, and the packed UTC modification time. Plain data only: the Parts that fill the fields
// (listing, decoding, the loader worker, the viewer) own the rules for changing them.
#pragma once
#include "foundation/file.h"
#include "foundation/str.h"

typedef u8 FileState;
enum : FileState {
    FILE_LISTED = 0,    // listed, never decoded
    FILE_REDUCED = 1,   // only a reduced decode is present (reduced); the full picture is to come
    FILE_UNLOADED = 2,  // was decoded; the memory budget released its pictures
    FILE_LOADED = 3,    // decoded; its full pictures are present
    FILE_FAILED = 4,    // reading or decoding failed; not tried again while the folder is open
};

// FileEntry.flags
enum : u8 {
    FILE_VECTOR = 1,   // decoded under a registration with PLUGIN_FORMAT_VECTOR
    FILE_FRESH = 2,    // never shown yet: fitted to the view when it first is
    // The file was written again since its pictures (or its failure) were made: they stay on
    // show until the decoder has replaced them.
    FILE_STALE = 4,
    // The file left its folder while it was current: it keeps its place in the display list,
    // failed as not found, until another file is switched to.
    FILE_GONE = 8,
    // The picture was decoded only in part (the file is cut short or damaged): it is shown as
    // far as it goes, and the view says so.
    FILE_DAMAGED = 16,
    // name and order_key lie in one block of the process heap that the entry owns (a file taken
    // in after the listing pass), rather than in folder_arena: it goes when the entry's place is
    // given to another file or the catalogue is emptied (entry_release_name).
    FILE_OWN_NAME = 32,
};

// FileEntry.failure: why a FILE_FAILED entry has no picture (file_failure.h has the words).
typedef u8 FileFailure;
enum : FileFailure {
    FAILURE_NONE = 0,
    FAILURE_NOT_FOUND,         // no file by that name
    FAILURE_UNREADABLE,        // there, but it cannot be read (permissions, a device error)
    FAILURE_EMPTY,             // zero bytes
    FAILURE_DAMAGED,           // damaged or cut short
    FAILURE_UNSUPPORTED,       // not a picture format any plug-in reads
    FAILURE_NEEDS_CONVERTER,   // only the external converter reads it, and it is not installed
    FAILURE_CONVERTER_REFUSED, // the external converter ran and failed on it (its words are logged)
    FAILURE_TOO_LARGE,         // larger than the viewer holds
    FAILURE_UNDECODED,         // the plug-in failed for a reason it does not say
    FAILURE_OVER_BUDGET,       // the memory budget cannot hold it (refused while it was decoded)
    FAILURE_COUNT,
};

// Pixels are B, G, R, A bytes (the word 0xAARRGGBB), straight alpha, top row first, no row gaps.
struct Bitmap {
    s64 width, height;
    u8* pixels;  // null when empty; owned, released through the process-heap Allocator
    s64 size;    // bytes owned: 4 x width x height, or a power-of-two capacity for a reduction
};

struct Frame {
    s64 delay;          // microseconds; at least 100 in an animation, 0 for a still image
    f64 scaled_for;     // the zoom scaled was made for; 0 when scaled holds nothing
    Bitmap full;        // the decoded picture at natural size
    Bitmap scaled;      // a reduction of full, or the plug-in's rendering at scaled_for
};

// Last-write time, UTC, in one word; 0 means "not recorded yet".
typedef u64 PackedTime;
enum : u32 {
    PACKED_MICROSECOND_SHIFT = 0,   // 20 bits
    PACKED_SECOND_SHIFT = 20,       // 6 bits
    PACKED_MINUTE_SHIFT = 26,       // 6 bits
    PACKED_HOUR_SHIFT = 32,         // 5 bits
    PACKED_DAY_SHIFT = 37,          // 5 bits
    PACKED_MONTH_SHIFT = 42,        // 4 bits
    PACKED_YEAR_SHIFT = 46,         // 17 bits; bit 63 stays 0
};

// Each field is masked to its width, so an out-of-range value cannot spill into its neighbour.
constexpr PackedTime packed_time_from(const DateTime& time) {
    return ((PackedTime)(time.year & 0x1FFFF) << PACKED_YEAR_SHIFT) |
           ((PackedTime)(time.month & 0xF) << PACKED_MONTH_SHIFT) |
           ((PackedTime)(time.day & 0x1F) << PACKED_DAY_SHIFT) |
           ((PackedTime)(time.hour & 0x1F) << PACKED_HOUR_SHIFT) |
           ((PackedTime)(time.minute & 0x3F) << PACKED_MINUTE_SHIFT) |
           ((PackedTime)(time.second & 0x3F) << PACKED_SECOND_SHIFT) |
           ((PackedTime)(time.microsecond & 0xFFFFF) << PACKED_MICROSECOND_SHIFT);
}

// One file of the open folder or of the list given at start. Not FILE_LOADED means no full
// pictures: frame_count 0, empty Bitmaps, null frames; only FILE_REDUCED holds the reduced picture (and perhaps a scaled one made
// from it in frame.scaled). A still image (frame_count 1) uses frame; an animation uses frames.
struct FileEntry {
    FileState state;
    u8 flags;            // FILE_VECTOR, FILE_FRESH, FILE_STALE, FILE_GONE, FILE_DAMAGED, FILE_OWN_NAME
    FileFailure failure; // FAILURE_NONE unless state is FILE_FAILED
    s64 format;          // index into format_table
    s64 width, height;   // natural size; 0 until decoded
    s64 file_size;       // from the listing, then the bytes read by the decode
    PackedTime modified;
    Str folder;          // the folder it lies in, without a trailing '/', in folder_arena
    Str name;            // no folder part, NUL-terminated, in folder_arena (or see FILE_OWN_NAME)
    // The name's place in the file-name order (name_order_key: bytes, not text), in the arena
    // of name; null when it was not made, and then the order makes it as it compares.
    Str order_key;
    // Counts the changes to the file seen since it was listed; a decode begun before the last
    // one is not committed.
    u32 revision;
    f32 view_center[2];  // picture point shown at the centre of the content area
    f64 zoom;            // screen pixels per picture pixel; 1.0 when the entry is made
    u64 last_used;       // total_ms at the last decode or scaling; the budget's age
    s64 frame_count;
    Frame frame;
    u32 total_delay;     // sum of the animation's delays, wrapping at 2^32
    Frame* frames;       // frame_count frames of an animation, from the process-heap Allocator
    u32 play_count;      // times an animation plays before it stops on its last frame; 0: forever
    // FILE_REDUCED: the picture decoded at a reduction of its natural size (width x height),
    // counted with the scaled pictures. Empty in every other state.
    Bitmap reduced;
    // How the view turns and mirrors the picture (the view's to interpret); 0 as it is.
    u8 orientation;
};
