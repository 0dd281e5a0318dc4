// The main loop and its frame pacing: one pass per display refresh (the primary monitor's rate,
// at least 30 Hz), with the program's clocks, the frame arena, the input edges, the window
// messages, the cursor and view_update, then a sleep for what is left of the period. The clock
// globals are written by the main thread only; the loader thread reads total_ms alone.
#pragma once
#include "foundation/arena.h"
#include "foundation/counter.h"

// Paths and texts that live for one pass of the main loop; emptied at the start of every pass.
extern Arena frame_arena;

extern s32 frame_period_us;   // 1,000,000 / max(refresh rate, 30)
extern s64 frame_start_ticks;  // counter at the start of the current pass
extern s64 prev_frame_ticks;   // the same of the previous pass
extern s32 frame_delta_us;     // length of the previous pass; drives animation
extern s64 total_us;           // sum of every frame_delta_us since start-up
// total_ms (catalogue/millisecond_clock.h) is total_us / 1000, stored once per pass.

// The nominal frame length for a refresh rate, raised to 30 Hz when lower.
constexpr s32 frame_period_for_hz(u32 hz) { return (s32)(1000000u / (hz < 30 ? 30u : hz)); }
// The milliseconds to sleep when elapsed_us of a period_us frame are used up, or -1 for no
// sleep at all. Rounded down, so less than a millisecond left is a 0 ms sleep (a yield).
s64 frame_sleep_ms(s32 period_us, u64 elapsed_us);

// Frame-pacing set-up: the period from primary_monitor's refresh rate (60 Hz without a
// monitor), both tick values from the counter now, and every clock at 0.
void frame_pacing_init();
// Steps 1, 3 and 4 of a pass for a counter reading: the previous start moves back, the delta
// (held at the largest 32-bit value rather than wrapping) is added to total_us and total_ms.
void frame_clock_advance(s64 now_ticks);
// After an idle wait: the time waited counts in total_us and total_ms, but the pass now starting
// begins at now_ticks, so the next frame_delta_us does not hold it (an animation that starts
// playing after a long wait does not jump).
void frame_clock_skip_idle(s64 now_ticks);

// Whether a pass may end in a wait for the next message instead of the frame period's sleep:
// nothing to draw, nothing that moves by itself (an animation playing or being scrubbed), no
// drag going on.
bool main_loop_idle();
// How long an idle wait may last at now_us (the main loop's clock, total_us): until the notice
// on show goes, or no limit (-1).
s32 main_loop_idle_timeout_ms(s64 now_us);
// redraw_flags |= bits from any thread, and a wake for a main loop that waits (the loader's
// "picture ready").
void main_loop_request_redraw(u8 bits);
// The catalogue's notification (catalogue_notify, any thread): the redraw bits of what changed,
// asked for with main_loop_request_redraw.
void main_loop_catalogue_changed(u32 changes);
// One drawing pass with this pass's arena and clock (the file that arrived shown first, the
// window's title brought up to the file asked for), then the command of a bar button clicked
// in it, applied after the drawing.
void main_loop_draw();

// Runs passes until the window is closed or running is false; returns 0. A pass that leaves the
// view idle ends in wait_for_window_messages: a still or paused picture costs nothing.
int main_loop();
