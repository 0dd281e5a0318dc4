// The picture in the content area: nearest-pixel mapping of the full picture (or a one-to-one
// copy of the scaled picture made for the exact zoom), translucent pixels over a checkerboard
// fixed to the content area, grey where no picture pixel falls; and the view without a file.
// Main thread, with catalogue_lock held; reads the file, writes only the target.
#pragma once
#include "catalogue/file_entry.h"
#include "viewer/primitives.h"

constexpr u32 OUTSIDE_COLOR = 0xFF888888;     // content pixels no picture pixel covers
constexpr u32 BACKGROUND_COLOR = 0xFF888888;  // the whole window while no file is shown
constexpr s64 CHECKER_SHIFT = 5;              // checker squares of 32 backbuffer pixels

// The frame on show: frame of a still image, element current_frame of frames of an
// animation; null when the file has no such frame.
const Frame* view_shown_frame(const FileEntry* file);

// How content pixels map onto the full picture: content column i shows picture column
// compose_ceil((i + ex) * inv), row j picture row compose_ceil((j + ey) * inv), all in floats.
struct ComposeMapping {
    f32 zoom, inv, ex, ey;
};
ComposeMapping compose_mapping(const FileEntry* file, Rect content);
// t cut toward zero, and the exact ceiling of t (negative values included). Values beyond the
// 64-bit range, and NaN, give coordinates outside every picture.
s64 compose_trunc(f32 t);
s64 compose_ceil(f32 t);

// Writes every pixel of view_state.content inside the target from the file's shown frame.
void compose_image(DrawTarget* target, const FileEntry* file);
// Fills the target with BACKGROUND_COLOR and centres the drop hint a little below the middle,
// with the line that points to the key reference under it.
void draw_empty_view(DrawTarget* target, s64 dpi_percent);
// For a file that failed, its name and the reason in words, centred in content over what was
// composed there; nothing for any other file.
void draw_failure_message(DrawTarget* target, const FileEntry* file, Rect content, s64 dpi_percent);
