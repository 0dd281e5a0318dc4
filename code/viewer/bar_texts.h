// The texts of the two bars: file size, modification time, zoom, frame counter, the pixel
// readout and a text shortened to a width. The first two are written into caller buffers, the
// rest into a per-pass arena. Formatting and measuring only: nothing here draws or changes the
// view.
#pragma once
#include "catalogue/file_entry.h"
#include "foundation/str.h"
#include "viewer/rect.h"

// Digit groups with their unit letters, "1M 234K 567B"; "B" for 0, "?" when negative, "OMG"
// from 10^15 on. out holds at least BAR_SIZE_TEXT_BYTES bytes; the text is NUL-terminated.
constexpr s64 BAR_SIZE_TEXT_BYTES = 32;
Str bar_size_text(char* out, s64 size);

// "YYYY-MM-DD HH:MM:SS", always 19 characters: a day of 0 becomes 1, a month of 0 or above 12
// becomes 1, minutes and seconds from 60 on become 0, the hour is printed as it is, and a
// year above 9999 is printed as 9999. out holds at least BAR_DATE_TEXT_BYTES bytes.
constexpr s64 BAR_DATE_TEXT_BYTES = 20;
Str bar_date_text(char* out, PackedTime time);
// A packed UTC time as the same moment in the machine's local time. Times that name no real
// moment (0, "not recorded yet", or fields out of range) are returned as they are.
PackedTime bar_local_time(PackedTime utc);

// A fitted zoom as "fit 16.7%"; a zoom step as "1/1.5" for two thirds, else "1/n" below 1,
// "1:1" at 1 and "1*n" above; any other zoom (one left by a fit) as "21.3%".
Str bar_zoom_text(Arena* arena, f64 zoom, bool fitted = false);

// "x,y": the picture pixel at the view's centre, named by its place in the picture as stored
// (as the readout names pixels), whatever the turn or mirror it is shown with. The empty Str
// for a file without a picture (view_has_picture): there is no centre to tell.
Str bar_center_text(Arena* arena, const FileEntry* file);

// What the info bar says, beside the file's other facts, of a picture decoded only in part.
constexpr const char* BAR_DAMAGED_TEXT = "damaged: shown as far as it goes";

// "current/count" with current zero-padded to as many digits as count has: 007/120.
Str bar_counter_text(Arena* arena, s64 current, s64 count);

// The picture pixel under the pointer (client coordinates) by the mapping the composing uses,
// when the pointer lies inside content and over a pixel of the frame on show.
struct PicturePixel {
    bool found;
    s64 x, y;
    u32 colour;  // 0xAARRGGBB
};
PicturePixel bar_pixel_under_pointer(const FileEntry* file, Rect content, s64 pointer_x, s64 pointer_y);
// How much of the readout: all of it, without the decimal values, the position alone.
enum : u8 { READOUT_POSITION = 1, READOUT_HEX = 2, READOUT_ALL = 3 };
// "12,34 | #ff8000 | 255,128,0,255" (eight hexadecimal digits with the alpha when it is not
// 255), "12,34 | #ff8000" or "12,34" as parts says, or "---" when no pixel was found.
Str bar_readout_text(Arena* arena, const PicturePixel& pixel, u8 parts = READOUT_ALL);

// The ellipsis a shortened text shows where characters were left out.
constexpr char BAR_ELLIPSIS[] = "\xE2\x80\xA6";  // U+2026, which the viewer's font has
// text keeping keep of its characters, (keep + 1) / 2 from the front and keep / 2 from the
// end, with BAR_ELLIPSIS between them (in arena); text itself when it has no more than keep.
Str bar_shortened_text(Arena* arena, Str text, s64 keep);
// text as it fits into room pixels at font_px: the whole text when it does; else its first and
// last characters with BAR_ELLIPSIS between them, as many as fit (one more at the front when
// they cannot be even), so that the start and the extension of a file name both stay; the
// ellipsis alone when no character fits beside it; the empty Str when not even that fits.
// Cut between characters, never inside one. Shortened texts go into arena.
Str bar_fit_text(Arena* arena, Str text, s64 font_px, s64 room);
