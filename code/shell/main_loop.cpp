// The main loop of main_loop.h. Main thread only. While something moves it runs once per frame
// period; once nothing does it waits for the next message or wake.
#include "shell/main_loop.h"
#include <limits.h>
#include "catalogue/catalogue.h"
#include "catalogue/decoder.h"
#include "catalogue/navigation.h"
#include "catalogue/loader.h"
#include "catalogue/millisecond_clock.h"
#include "foundation/os.h"
#include "shell/commands.h"
#include "shell/input.h"
#include "shell/main_init.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/window_title.h"
#include "viewer/animation.h"
#include "viewer/overlays.h"
#include "shell/view_link.h"
#include "viewer/view_state.h"

Arena frame_arena;
s32 frame_period_us = frame_period_for_hz(60);
s64 frame_start_ticks = 0;
s64 prev_frame_ticks = 0;
s32 frame_delta_us = 0;
s64 total_us = 0;

s64 frame_sleep_ms(s32 period_us, u64 elapsed_us) {
    if (elapsed_us >= (u64)(period_us > 0 ? period_us : 0)) return -1;
    return ((s64)period_us - (s64)elapsed_us) / 1000;
}

void frame_pacing_init() {
    Monitor* primary = primary_monitor();
    frame_period_us = frame_period_for_hz(primary ? primary->refresh_hz : 60);
    frame_start_ticks = (s64)os_counter();
    prev_frame_ticks = frame_start_ticks;
    frame_delta_us = 0;
    total_us = 0;
    total_ms.store(0);
}

void frame_clock_advance(s64 now_ticks) {
    prev_frame_ticks = frame_start_ticks;
    frame_start_ticks = now_ticks;
    u64 delta = counter_elapsed_us(prev_frame_ticks, frame_start_ticks, counter_frequency);
    // A pass longer than 35 minutes (a suspended machine) must not turn into a negative delta.
    frame_delta_us = delta > (u64)INT32_MAX ? INT32_MAX : (s32)delta;
    total_us += frame_delta_us;
    total_ms.store(total_us / 1000);
}

void frame_clock_skip_idle(s64 now_ticks) {
    u64 waited = counter_elapsed_us(frame_start_ticks, now_ticks, counter_frequency);
    total_us += (s64)waited;
    total_ms.store(total_us / 1000);
    frame_start_ticks = now_ticks;
}

s32 main_loop_idle_timeout_ms(s64 now_us) {
    s64 ms = view_notice_wait_ms(now_us);
    return ms > INT32_MAX ? INT32_MAX : (s32)ms;
}

bool main_loop_idle() { return redraw_flags.load() == 0 && !view_animating() && !drag_handler; }

void main_loop_request_redraw(u8 bits) {
    redraw_flags |= bits;
    wake_main_loop();
}

void main_loop_catalogue_changed(u32 changes) {
    u8 bits = 0;
    if (changes & CATALOGUE_LIST_CHANGED) bits |= REDRAW_INFO_BAR;
    if (changes & CATALOGUE_CURRENT_CHANGED) bits |= REDRAW_ALL;
    if (changes & CATALOGUE_PICTURE_READY) bits |= REDRAW_IMAGE;
    // A file that arrived is shown by the next pass (main_loop_draw), which then draws it all; a
    // full picture that replaced a reduced one on show needs the picture and the readout.
    if (changes & CATALOGUE_DECODED) bits |= REDRAW_IMAGE | REDRAW_INFO_BAR;
    main_loop_request_redraw(bits);
}

void main_loop_draw() {
    // Without a decoder thread (it could not start) the files are decoded here, one a pass.
    if (!decoder_sleep.thread) decode_step();
    {
        MutexScope lock(&catalogue_lock);
        show_switch(show_current_if_ready());
        window_title_sync();
    }
    ViewCommand clicked = view_pass(&frame_arena, frame_delta_us);
    if (clicked.kind == CMD_NONE) return;
    MutexScope lock(&catalogue_lock);
    command_apply(clicked);
}

// The pointer position InputState recorded, inside the window's client area.
static bool pointer_over_client(const AppWindow* window) {
    if (!input_state || !window) return false;
    const KeyRecord& p = input_state->keys[CODE_POINTER];
    return window->client_x <= p.value_x && p.value_x < window->client_x + window->client_w &&
           window->client_y <= p.value_y && p.value_y < window->client_y + window->client_h;
}

static bool window_gone() { return !current_window || !(current_window->flags & WIN_OPEN) || !running; }

int main_loop() {
    for (;;) {
        arena_reset(&frame_arena);
        frame_clock_advance((s64)os_counter());
        input_clear_edges();  // creates InputState on first use
        pump_window_messages();
        if (window_gone()) return 0;
        if (pointer_over_client(current_window)) set_cursor(CURSOR_ARROW);
        view_notice_expire(total_us);
        main_loop_draw();
        if (!running) return 0;
        if (main_loop_idle()) {
            // A notice on show wakes the loop when its time is up.
            wait_for_window_messages(main_loop_idle_timeout_ms(total_us));
            frame_clock_skip_idle((s64)os_counter());
            continue;
        }
        u64 elapsed = counter_elapsed_us(frame_start_ticks, (s64)os_counter(), counter_frequency);
        s64 sleep_ms = frame_sleep_ms(frame_period_us, elapsed);
        if (sleep_ms >= 0) os_sleep_ms((u32)sleep_ms);
    }
}
