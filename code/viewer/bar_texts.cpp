// The bar texts. Sizes and dates are built digit by digit into fixed buffers, so they never
// depend on an arena; the others go through arena_printf. Everything is bounded: a text never
// grows past its buffer whatever the field values.
#include "viewer/bar_texts.h"
#include <math.h>
#include "viewer/compose.h"
#include "viewer/orientation.h"
#include "viewer/text.h"
#include "viewer/view_state.h"

namespace {

// Appends v (>= 0) in decimal, at least min_digits digits with leading zeros.
char* put_number(char* p, s64 v, s64 min_digits) {
    // An s64 has at most 19 decimal digits, so 20 places hold any v as long as min_digits stays at
    // 20 or below. The digits come out lowest first and are copied back in reverse; the do loop
    // gives v = 0 its one digit.
    char digits[20];
    s64 n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < min_digits) digits[n++] = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

}  // namespace

// Cuts size into groups of three digits from the low end: 1234567 leaves 567, 234 and 1 in groups
// 4, 3 and 2. The longest text is five full groups, 15 digits with 5 letters and 4 spaces, so 25
// bytes with the NUL.
Str bar_size_text(char* out, s64 size) {
    const char* text = nullptr;
    if (size < 0) text = "?";
    else if (size >= 1000000000000000) text = "OMG";
    if (text) {
        s64 len = (s64)strlen(text);
        memcpy(out, text, (size_t)len + 1);
        return Str{len, out};
    }
    static const char units[5] = {'T', 'G', 'M', 'K', 'B'};
    s64 groups[5];
    for (s64 k = 4; k >= 0; --k) {
        groups[k] = size % 1000;
        size /= 1000;
    }
    // Stops at 4 so that the bytes group is the last candidate. Only leading zero groups are
    // dropped: 1000000 still reads "1M 000K 000B".
    s64 first = 0;
    while (first < 4 && groups[first] == 0) ++first;
    char* p = out;
    if (first == 4 && groups[4] == 0) {
        *p++ = 'B';
    } else {
        for (s64 k = first; k < 5; ++k) {
            if (k > first) *p++ = ' ';
            p = put_number(p, groups[k], k == first ? 1 : 3);
            *p++ = units[k];
        }
    }
    *p = 0;
    return Str{p - out, out};
}

Str bar_date_text(char* out, PackedTime time) {
    s64 year = (s64)((time >> PACKED_YEAR_SHIFT) & 0x1FFFF);
    s64 month = (s64)((time >> PACKED_MONTH_SHIFT) & 0xF);
    s64 day = (s64)((time >> PACKED_DAY_SHIFT) & 0x1F);
    s64 hour = (s64)((time >> PACKED_HOUR_SHIFT) & 0x1F);
    s64 minute = (s64)((time >> PACKED_MINUTE_SHIFT) & 0x3F);
    s64 second = (s64)((time >> PACKED_SECOND_SHIFT) & 0x3F);
    // The masks bound each field by its bit width only, so values such as month 15 or minute 63
    // can arrive here. Hour and day reach 31 at most and fit two digits in any case.
    if (day == 0) day = 1;
    if (month == 0 || month > 12) month = 1;
    if (minute >= 60) minute = 0;
    if (second >= 60) second = 0;
    // Four digits are all the text has room for.
    if (year > 9999) year = 9999;
    char* p = out;
    // put_number sets a minimum width, not a maximum: a year of 12345 would give 123 here and push
    // the text past its 20 bytes, hence the cap above.
    p = put_number(p, year / 100, 2);
    p = put_number(p, year % 100, 2);
    *p++ = '-';
    p = put_number(p, month, 2);
    *p++ = '-';
    p = put_number(p, day, 2);
    *p++ = ' ';
    p = put_number(p, hour, 2);
    *p++ = ':';
    p = put_number(p, minute, 2);
    *p++ = ':';
    p = put_number(p, second, 2);
    *p = 0;
    return Str{p - out, out};
}

PackedTime bar_local_time(PackedTime utc) {
    DateTime t = {};
    t.year = (u16)((utc >> PACKED_YEAR_SHIFT) & 0x1FFFF);
    t.month = (u8)((utc >> PACKED_MONTH_SHIFT) & 0xF);
    t.day = (u8)((utc >> PACKED_DAY_SHIFT) & 0x1F);
    t.hour = (u8)((utc >> PACKED_HOUR_SHIFT) & 0x1F);
    t.minute = (u8)((utc >> PACKED_MINUTE_SHIFT) & 0x3F);
    t.second = (u8)((utc >> PACKED_SECOND_SHIFT) & 0x3F);
    t.microsecond = (u32)((utc >> PACKED_MICROSECOND_SHIFT) & 0xFFFFF);
    bool real = utc != 0 && t.year >= 1601 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                t.hour < 24 && t.minute < 60 && t.second < 60;
    // bar_date_text can still print an unconverted value, since it replaces unusable fields
    // itself.
    if (!real) return utc;
    return packed_time_from(datetime_to_local(t));
}

// Whether zoom is one of the zoom steps (the steps are doubles nearest to their fractions).
static bool is_zoom_step(f64 zoom) {
    // The tolerance is relative to the step, so small steps are matched as strictly as large ones.
    for (f64 step : zoom_steps)
        if (fabs(zoom - step) <= step * 1e-9) return true;
    return false;
}

Str bar_zoom_text(Arena* arena, f64 zoom, bool fitted) {
    if (!arena) return Str{};
    // Tested before the steps, so a fit that happens to land on a step still reads as a fit.
    if (fitted) return arena_printf(arena, "fit %.1f%%", zoom * 100);
    if (!is_zoom_step(zoom)) return arena_printf(arena, "%.1f%%", zoom * 100);
    // Needs its own case: 1 / zoom is 1.5 here, which the rounding at the end would turn into
    // "1/2".
    if (fabs(zoom - 0.6666666666666666) < 0.001) return arena_printf(arena, "1/1.5");
    char sign;
    f64 n;
    if (zoom < 1) {
        sign = '/';
        n = 1.0 / zoom;
    } else if (zoom == 1) {
        sign = ':';
        n = 1;
    } else {
        sign = '*';
        n = zoom;
    }
    // Adding 0.5 before the cut absorbs float error: a reciprocal of 2.9999999 still prints as 3.
    return arena_printf(arena, "1%c%i", sign, (int)(n + 0.5));
}

Str bar_counter_text(Arena* arena, s64 current, s64 count) {
    if (!arena) return Str{};
    int digits = 1;
    for (s64 v = count; v >= 10; v /= 10) ++digits;
    return arena_printf(arena, "%.*lli/%.*lli", digits, (long long)current, digits, (long long)count);
}

// Goes from client coordinates to display coordinates to the stored picture, giving up with found
// false at the first step that leaves the picture.
PicturePixel bar_pixel_under_pointer(const FileEntry* file, Rect content, s64 pointer_x, s64 pointer_y) {
    PicturePixel none = {};
    if (!file || !rect_contains(content, pointer_x, pointer_y)) return none;
    const Frame* frame = view_shown_frame(file);
    if (!frame || !frame->full.pixels) return none;
    // With zoom 2, inv 0.5 and ex 10, a pointer 5 columns into content gives (5 + 10) * 0.5 = 7.5,
    // so display column 8.
    ComposeMapping m = compose_mapping(file, content);
    // Written as a negation so that NaN is refused along with zero and negative zooms.
    if (!(m.zoom > 0)) return none;
    // The display pixel under the pointer, then the picture's own.
    s64 dx = compose_ceil(((f32)(pointer_x - content.x) + m.ex) * m.inv);
    s64 dy = compose_ceil(((f32)(pointer_y - content.y) + m.ey) * m.inv);
    s64 dw, dh;
    display_size(file, &dw, &dh);
    if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) return none;
    s64 x, y;
    display_to_source(file->orientation, file->width, file->height, dx, dy, &x, &y);
    // The frame's bitmap carries its own size, so the place is checked against that too before the
    // read.
    if (x >= frame->full.width || y >= frame->full.height) return none;
    // Rows follow each other without padding, four bytes to a pixel.
    const u8* p = frame->full.pixels + 4 * (y * frame->full.width + x);
    u32 colour = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    return PicturePixel{true, x, y, colour};
}

Str bar_center_text(Arena* arena, const FileEntry* file) {
    if (!arena || !view_has_picture(file)) return Str{};
    s64 x = (s64)file->view_center[0], y = (s64)file->view_center[1];
    if (file->orientation != 0) {
        s64 dw, dh;
        display_size(file, &dw, &dh);
        x = x < 0 ? 0 : x >= dw ? dw - 1 : x;
        y = y < 0 ? 0 : y >= dh ? dh - 1 : y;
        display_to_source(file->orientation, file->width, file->height, x, y, &x, &y);
    }
    return arena_printf(arena, "%lli,%lli", (long long)x, (long long)y);
}

Str bar_readout_text(Arena* arena, const PicturePixel& pixel, u8 parts) {
    if (!arena) return Str{};
    if (!pixel.found) return arena_printf(arena, "---");
    if (parts <= READOUT_POSITION) return arena_printf(arena, "%lli,%lli", (long long)pixel.x, (long long)pixel.y);
    u32 r = (pixel.colour >> 16) & 0xFF, g = (pixel.colour >> 8) & 0xFF, b = pixel.colour & 0xFF, a = pixel.colour >> 24;
    static const char hex[] = "0123456789abcdef";
    char digits[8];
    u32 channels[4] = {r, g, b, a};
    int count = a == 255 ? 6 : 8;
    for (int k = 0; k < 4; ++k) {
        digits[2 * k] = hex[channels[k] >> 4];
        digits[2 * k + 1] = hex[channels[k] & 15];
    }
    if (parts == READOUT_HEX) return arena_printf(arena, "%lli,%lli | #%.*s", (long long)pixel.x, (long long)pixel.y, count, digits);
    return arena_printf(arena, "%lli,%lli | #%.*s | %u,%u,%u,%u", (long long)pixel.x, (long long)pixel.y, count, digits, r, g, b,
                        a);
}

static s64 text_width(Str text, s64 font_px) { return draw_text(nullptr, 0, 0, font_px, font_px, 0, text).width; }

// The characters of text and where each starts, text.len closing the list; null without room.
static s64* character_starts(Arena* arena, Str text, s64* count) {
    *count = 0;
    s64* starts = arena ? (s64*)arena_push(arena, (u64)(text.len + 1) * sizeof(s64)) : nullptr;
    if (!starts) return nullptr;
    for (s64 at = 0; at < text.len; ++*count) {
        starts[*count] = at;
        at += utf8_decode((const u8*)text.data + at, text.len - at).length;
    }
    starts[*count] = text.len;
    return starts;
}

// text kept to k of its count characters around the ellipsis, written into out.
static Str shortened_into(char* out, Str text, const s64* starts, s64 count, s64 k) {
    const Str ellipsis = str_from(BAR_ELLIPSIS);
    s64 head = starts[(k + 1) / 2], tail = starts[count - k / 2];
    memcpy(out, text.data, (size_t)head);
    memcpy(out + head, ellipsis.data, (size_t)ellipsis.len);
    memcpy(out + head + ellipsis.len, text.data + tail, (size_t)(text.len - tail));
    s64 len = head + ellipsis.len + (text.len - tail);
    out[len] = 0;
    return Str{len, out};
}

Str bar_shortened_text(Arena* arena, Str text, s64 keep) {
    if (!text.data || text.len <= 0) return Str{};
    s64 count;
    s64* starts = character_starts(arena, text, &count);
    if (!starts) return Str{};
    if (keep >= count) return text;
    char* out = (char*)arena_push(arena, (u64)text.len + sizeof BAR_ELLIPSIS);
    return out ? shortened_into(out, text, starts, count, keep < 0 ? 0 : keep) : Str{};
}

Str bar_fit_text(Arena* arena, Str text, s64 font_px, s64 room) {
    if (!text.data || text.len <= 0) return Str{};
    if (text_width(text, font_px) <= room) return text;
    if (text_width(str_from(BAR_ELLIPSIS), font_px) > room) return Str{};
    s64 count;
    s64* starts = character_starts(arena, text, &count);
    char* out = starts ? (char*)arena_push(arena, (u64)text.len + sizeof BAR_ELLIPSIS) : nullptr;
    if (!out) return Str{};
    // The most characters that fit beside the ellipsis: the width grows with their number.
    s64 low = 0, high = count - 1;
    while (low < high) {
        s64 k = low + (high - low + 1) / 2;
        if (text_width(shortened_into(out, text, starts, count, k), font_px) <= room) low = k;
        else high = k - 1;
    }
    return shortened_into(out, text, starts, count, low);
}
