// Animation playback rules over view_state's playback fields: the clock, frame selection,
// the controls and the timeline's frame/time rule. Main thread only; reads the file's frames,
// never changes the file, never draws.
#include "viewer/animation.h"
#include "catalogue/folder.h"
#include <math.h>

static bool is_animation(const FileEntry* file) {
    return file && file->frame_count > 1 && file->frames;
}

// index brought into 0 .. n - 1 (n > 0), however far outside it lies.
static s64 wrap_index(s64 index, s64 n) {
    s64 r = index % n;
    return r < 0 ? r + n : r;
}

bool view_animating() {
    const FileEntry* file = shown_file.load();
    return view_state.animated && (view_state.playing || view_state.scrubbing) && file && file->frame_count > 1;
}

// The play count is used up: the last frame stays, with the clock at the end of its delay.
static void end_playback(const FileEntry* file) {
    s64 last = file->frame_count - 1;
    view_state.current_frame = last;
    view_state.frame_time_us = file->frames[last].delay > 0 ? file->frames[last].delay - 1 : 0;
    view_state.playing = false;
    view_state.play_ended = true;
    redraw_flags |= REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR;
}

void advance_animation(const FileEntry* file, s32 frame_delta_us) {
    if (!view_state.playing || !is_animation(file)) return;
    const Frame* frames = file->frames;
    s64 n = file->frame_count;
    s64 plays = (s64)file->play_count;  // 0: forever
    s64 step = llround((f64)frame_delta_us * view_state.speed);
    s64 t = (s64)trunc((f64)view_state.frame_time_us + (f64)step);
    if (t < 0) t = 0;  // time spent on a frame never runs backwards
    s64 c = view_state.current_frame;
    if (c < 0 || c >= n) c = 0;
    // Walk the frames cyclically. Once a whole cycle has been walked from the starting frame
    // the rest of t only repeats cycles, so it is reduced by their length: a pass after a long
    // stall cannot spin through millions of frames. Each cycle passes the end exactly once.
    s64 walked_steps = 0, walked_us = 0;
    while (t >= frames[c].delay) {
        t -= frames[c].delay;
        walked_us += frames[c].delay;
        c = c + 1 == n ? 0 : c + 1;
        redraw_flags |= REDRAW_FRAME;
        if (c == 0 && plays > 0 && ++view_state.loops_played >= plays) {
            end_playback(file);
            return;
        }
        if (++walked_steps == n) {
            if (walked_us <= 0) break;  // delays that cannot use up time
            s64 cycles = t / walked_us;
            if (plays > 0 && view_state.loops_played + cycles >= plays) {
                end_playback(file);
                return;
            }
            if (plays > 0) view_state.loops_played += cycles;
            t %= walked_us;
            walked_steps = 0;
            walked_us = 0;
        }
    }
    view_state.current_frame = c;
    view_state.frame_time_us = t;
}

void animation_update(const FileEntry* file, s32 frame_delta_us, bool left_button_down) {
    if (!file || file->frame_count <= 1) return;
    if (view_state.playing || view_state.scrubbing) redraw_flags |= REDRAW_FRAME_BAR;
    if (view_state.scrubbing && left_button_down) return;
    view_state.scrubbing = false;
    advance_animation(file, frame_delta_us);
}

void select_frame(const FileEntry* file, s64 index, s64 time_us) {
    index = is_animation(file) ? wrap_index(index, file->frame_count) : 0;
    redraw_flags |= REDRAW_FRAME_BAR;
    // The readout names the colour under the pointer, which is another frame's now.
    if (index != view_state.current_frame) redraw_flags |= REDRAW_FRAME | REDRAW_INFO_BAR;
    view_state.current_frame = index;
    view_state.frame_time_us = time_us;
}

void animation_start_file(const FileEntry* file) {
    view_state.current_frame = 0;
    view_state.frame_time_us = 0;
    view_state.animated = file && file->frame_count > 1;
    view_state.loops_played = 0;
    // A stop at the end of the last file's plays was not the user's pause.
    if (view_state.play_ended) view_state.playing = true;
    view_state.play_ended = false;
}

void animation_toggle_playing() {
    if (view_state.play_ended) {
        // After the last play, playing starts again from the first frame.
        view_state.play_ended = false;
        view_state.loops_played = 0;
        view_state.current_frame = 0;
        view_state.frame_time_us = 0;
        view_state.playing = true;
        redraw_flags |= REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR;
        return;
    }
    view_state.playing = !view_state.playing;
}

static void step_frame(const FileEntry* file, s64 delta) {
    if (!is_animation(file)) return;
    view_state.current_frame = wrap_index(view_state.current_frame + delta, file->frame_count);
    view_state.frame_time_us = 0;
    redraw_flags |= REDRAW_FRAME | REDRAW_FRAME_BAR | REDRAW_INFO_BAR;
}

void animation_previous_frame(const FileEntry* file) { step_frame(file, -1); }
void animation_next_frame(const FileEntry* file) { step_frame(file, +1); }

void animation_faster() {
    for (f64 step : speed_steps)
        if (step > view_state.speed) {
            view_state.speed = step;
            return;
        }
}

void animation_slower() {
    for (s64 i = ARRAY_COUNT(speed_steps) - 1; i >= 0; --i)
        if (speed_steps[i] < view_state.speed) {
            view_state.speed = speed_steps[i];
            return;
        }
}

Timeline timeline_make(const FileEntry* file, s64 inner_x, s64 inner_w) {
    Timeline timeline = {inner_x, inner_w, 0, 0.0};
    if (is_animation(file))
        for (s64 k = 0; k < file->frame_count; ++k) timeline.total_us += file->frames[k].delay;
    if (timeline.total_us > 0) timeline.scale = (f64)inner_w / (f64)timeline.total_us;
    return timeline;
}

s64 timeline_edge(const Timeline& timeline, s64 cumulative_us) {
    return llround((f64)cumulative_us * timeline.scale);
}

void animation_scrub(const FileEntry* file, s64 pointer_x, s64 inner_x, s64 inner_w) {
    if (!is_animation(file)) return;
    s64 n = file->frame_count;
    const Frame* frames = file->frames;
    s64 last_time = frames[n - 1].delay > 0 ? frames[n - 1].delay - 1 : 0;
    if (pointer_x < inner_x) {
        select_frame(file, 0, 0);
        return;
    }
    if (pointer_x >= inner_x + inner_w) {
        select_frame(file, n - 1, last_time);
        return;
    }
    Timeline timeline = timeline_make(file, inner_x, inner_w);
    s64 offset = pointer_x - inner_x;
    s64 sum = 0, start = 0;
    for (s64 k = 0; k < n; ++k) {
        sum += frames[k].delay;
        s64 end = timeline_edge(timeline, sum);
        if (offset >= start && offset < end) {
            s64 time = (s64)((f32)(offset - start) / (f32)(end - start) * (f32)frames[k].delay);
            select_frame(file, k, time);
            return;
        }
        start = end;
    }
    // The last edge lands on the inner width, so every column belongs to a frame; this only
    // catches delays that do not add up.
    select_frame(file, n - 1, last_time);
}
