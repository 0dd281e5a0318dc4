// Animation playback: the clock that moves through a file's frames by their delays, frame
// selection, the effects of the frame bar's controls and the timeline's frame/time rule.
// Main thread only; changes the playback fields of view_state and sets redraw bits. Drawing the
// frame bar is not done here.
#pragma once
#include "viewer/view_state.h"

// The speeds the slower and faster controls move between, ascending.
constexpr f64 speed_steps[] = {
    0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3,
    4,    6,     8,    10,  15,   20,  30,   40, 60, 80, 100,
};
static_assert(ARRAY_COUNT(speed_steps) == 23, "23 speed steps");

// Whether the view changes by itself from pass to pass: an animation on show that plays or
// whose timeline is being dragged.
bool view_animating();

// One clock step of frame_delta_us (the last main-loop pass) times speed, while playing:
// passes as many frames as the time covers, looping forever or, when the file has a play count,
// until that many plays have ended: then the last frame stays and playing stops (play_ended).
// Sets REDRAW_FRAME when the frame moved. Files with fewer than two frames are left alone.
void advance_animation(const FileEntry* file, s32 frame_delta_us);

// The animation part of a view pass for the current file: while it plays or its timeline is
// dragged the frame bar is redrawn (the playhead moves); while the timeline is dragged
// (scrubbing with the left button still down) the clock stands, otherwise scrubbing ends and
// the clock runs. A paused animation asks for nothing: input redraws its bar.
void animation_update(const FileEntry* file, s32 frame_delta_us, bool left_button_down);

// Shows frame index, wrapped into the file's frames, with time_us of it used up. A file with
// fewer than two frames has only frame 0. Sets REDRAW_FRAME_BAR, and REDRAW_FRAME when the
// index changed.
void select_frame(const FileEntry* file, s64 index, s64 time_us);

// A file becomes current: frame 0 from its start, no plays counted; animated when it has more
// than one frame. playing and speed stay as they are, except that a stop at the end of the
// previous file's plays is undone.
void animation_start_file(const FileEntry* file);

// The playback controls. Toggling after the plays ended starts again from the first frame.
// Previous and next wrap at both ends, restart the frame and set REDRAW_FRAME, REDRAW_FRAME_BAR
// and REDRAW_INFO_BAR; they do nothing for a file with fewer than two frames.
// Faster and slower move to the neighbouring speed step and stay put at the ends.
void animation_toggle_playing();
void animation_previous_frame(const FileEntry* file);
void animation_next_frame(const FileEntry* file);
void animation_faster();
void animation_slower();

// The timeline spans the inner width of the frame bar's track; frame k owns the columns
// [edge(S(k-1)), edge(S(k))) from the inner left edge, S(k) being the sum of the delays of
// frames 0 .. k and edge(s) = round(s * inner_w / total), half away from zero.
struct Timeline {
    s64 inner_x, inner_w;
    s64 total_us;  // sum of the delays, kept whole even past 2^32 microseconds
    f64 scale;     // inner_w / total_us; 0 when total_us is not positive
};
Timeline timeline_make(const FileEntry* file, s64 inner_x, s64 inner_w);
s64 timeline_edge(const Timeline& timeline, s64 cumulative_us);

// One scrub at pointer_x: left of the track frame 0 from its start; at or right of the inner
// right edge the last frame with one microsecond of its delay left; inside, the frame whose
// columns hold the pointer, with the time proportional to the pointer's place in them.
void animation_scrub(const FileEntry* file, s64 pointer_x, s64 inner_x, s64 inner_w);
