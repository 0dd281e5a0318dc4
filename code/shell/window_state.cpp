// Reading and writing the window-state file of window_state.h, and the rule of what a window's
// change leaves in the saved state. Main thread only; reads the window's record, changes only
// saved_window_rect and the file.
#include "shell/window_state.h"
#include "foundation/file.h"
#include "shell/settings_folder.h"

Str window_state_file = {};

void window_state_use_default_path() {
    if (window_state_file.data) return;
    settings_folder_use_default();
    window_state_file = settings_file(STR("window.state"));
}

// Little-endian word i of bytes; bytes past the end read as 0.
static u32 word_at(Str bytes, s64 i) {
    u32 v = 0;
    for (s64 b = 3; b >= 0; --b) {
        s64 at = i * 4 + b;
        v = (v << 8) | (at < bytes.len ? (u8)bytes.data[at] : 0u);
    }
    return v;
}

bool window_state_parse(Str bytes, SavedWindowRect* rect) {
    u32 version = word_at(bytes, 0);
    if (version != WINDOW_STATE_VERSION && version != WINDOW_STATE_VERSION_2 && version != WINDOW_STATE_VERSION_1)
        return false;
    // Only a version-3 file says at which DPI its sizes were counted.
    s32 dpi = version == WINDOW_STATE_VERSION ? (s32)word_at(bytes, 6) : 0;
    if (dpi < WINDOW_STATE_DPI_LOWEST || dpi > WINDOW_STATE_DPI_HIGHEST) dpi = 0;
    s32 least_width = (s32)window_size_at(WINDOW_STATE_MIN_WIDTH, dpi ? 100 : 0, dpi);
    s32 least_height = (s32)window_size_at(WINDOW_STATE_MIN_HEIGHT, dpi ? 100 : 0, dpi);
    s32 width = (s32)word_at(bytes, 3);
    s32 height = (s32)word_at(bytes, 4);
    rect->x = (s32)word_at(bytes, 1);
    rect->y = (s32)word_at(bytes, 2);
    rect->width = width < least_width ? least_width : width;
    rect->height = height < least_height ? least_height : height;
    // A version-1 file ends before the flags word; whatever follows it is not one.
    rect->maximized = version != WINDOW_STATE_VERSION_1 && (word_at(bytes, 5) & WINDOW_STATE_MAXIMIZED);
    rect->dpi_percent = dpi;
    return true;
}

static void put_word(u8* out, u32 v) {
    for (int b = 0; b < 4; ++b) out[b] = (u8)(v >> (8 * b));
}

void window_state_encode(const SavedWindowRect& state, u8 out[WINDOW_STATE_SIZE]) {
    put_word(out + 0, WINDOW_STATE_VERSION);
    put_word(out + 4, (u32)state.x);
    put_word(out + 8, (u32)state.y);
    put_word(out + 12, (u32)state.width);
    put_word(out + 16, (u32)state.height);
    put_word(out + 20, state.maximized ? WINDOW_STATE_MAXIMIZED : 0);
    put_word(out + 24, (u32)state.dpi_percent);
}

void window_state_note(const AppWindow* window, SavedWindowRect* state) {
    if (window->flags & (WIN_MINIMIZED | WIN_FULLSCREEN)) return;
    state->maximized = (window->flags & WIN_MAXIMIZED) != 0;
    if (state->maximized) return;
    state->x = (s32)(u32)window->client_x;
    state->y = (s32)(u32)window->client_y;
    state->width = (s32)(u32)window->client_w;
    state->height = (s32)(u32)window->client_h;
    state->dpi_percent = window->dpi_percent > 0 ? window->dpi_percent : 100;
}

void read_window_state() {
    window_state_use_default_path();
    if (!window_state_file.data) return;
    // The state is a few bytes: a larger file (damaged, or a huge sparse one) is not read at all.
    constexpr u64 STATE_READ_MAX = 256;
    Str bytes = read_entire_file_bounded(window_state_file, STATE_READ_MAX, nullptr);
    if (!bytes.data) return;
    window_state_parse(bytes, &saved_window_rect);
    file_data_free(bytes);
}

void save_window_state(const AppWindow* window) {
    if (!window) return;
    window_state_note(window, &saved_window_rect);
    window_state_use_default_path();
    if (!window_state_file.data) return;
    u8 bytes[WINDOW_STATE_SIZE];
    window_state_encode(saved_window_rect, bytes);
    // The settings folders of a fresh account may not exist yet.
    settings_folder_make();
    write_entire_file(window_state_file, WINDOW_STATE_SIZE, bytes);
}
