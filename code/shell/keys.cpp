// The names of the keys (keys.h) and the modifiers among them. Pure tables and lookups: no
// system's key numbers, no state.
#include "shell/keys.h"

namespace {

struct KeyNameRow {
    Key key;
    const char* name;
};

// Row i names Key i; the checks below hold the table to that.
constexpr KeyNameRow key_names[] = {
    {KEY_NONE, ""}, {KEY_A, "a"}, {KEY_B, "b"}, {KEY_C, "c"}, {KEY_D, "d"}, {KEY_E, "e"}, {KEY_F, "f"}, {KEY_G, "g"},
    {KEY_H, "h"}, {KEY_I, "i"}, {KEY_J, "j"}, {KEY_K, "k"}, {KEY_L, "l"}, {KEY_M, "m"}, {KEY_N, "n"}, {KEY_O, "o"},
    {KEY_P, "p"}, {KEY_Q, "q"}, {KEY_R, "r"}, {KEY_S, "s"}, {KEY_T, "t"}, {KEY_U, "u"}, {KEY_V, "v"}, {KEY_W, "w"},
    {KEY_X, "x"}, {KEY_Y, "y"}, {KEY_Z, "z"}, {KEY_0, "0"}, {KEY_1, "1"}, {KEY_2, "2"}, {KEY_3, "3"}, {KEY_4, "4"},
    {KEY_5, "5"}, {KEY_6, "6"}, {KEY_7, "7"}, {KEY_8, "8"}, {KEY_9, "9"}, {KEY_F1, "f1"}, {KEY_F2, "f2"},
    {KEY_F3, "f3"}, {KEY_F4, "f4"}, {KEY_F5, "f5"}, {KEY_F6, "f6"}, {KEY_F7, "f7"}, {KEY_F8, "f8"}, {KEY_F9, "f9"},
    {KEY_F10, "f10"}, {KEY_F11, "f11"}, {KEY_F12, "f12"}, {KEY_F13, "f13"}, {KEY_F14, "f14"}, {KEY_F15, "f15"},
    {KEY_F16, "f16"}, {KEY_F17, "f17"}, {KEY_F18, "f18"}, {KEY_F19, "f19"}, {KEY_F20, "f20"}, {KEY_F21, "f21"},
    {KEY_F22, "f22"}, {KEY_F23, "f23"}, {KEY_F24, "f24"}, {KEY_ENTER, "enter"}, {KEY_TAB, "tab"},
    {KEY_BACKSPACE, "backspace"}, {KEY_ESCAPE, "escape"}, {KEY_SPACE, "space"}, {KEY_SHIFT, "shift"},
    {KEY_CTRL, "ctrl"}, {KEY_ALT, "alt"}, {KEY_SUPER_LEFT, "super_left"}, {KEY_SUPER_RIGHT, "super_right"},
    {KEY_MENU, "menu"}, {KEY_CAPS_LOCK, "caps_lock"}, {KEY_NUM_LOCK, "num_lock"}, {KEY_SCROLL_LOCK, "scroll_lock"},
    {KEY_PAUSE, "pause"}, {KEY_PRINT_SCREEN, "print_screen"}, {KEY_INSERT, "insert"}, {KEY_DELETE, "delete"},
    {KEY_HOME, "home"}, {KEY_END, "end"}, {KEY_PAGE_UP, "page_up"}, {KEY_PAGE_DOWN, "page_down"},
    {KEY_ARROW_LEFT, "left"}, {KEY_ARROW_UP, "up"}, {KEY_ARROW_RIGHT, "right"}, {KEY_ARROW_DOWN, "down"},
    {KEY_CLEAR, "clear"}, {KEY_SELECT, "select"}, {KEY_HELP, "help"}, {KEY_PAD_0, "pad_0"}, {KEY_PAD_1, "pad_1"},
    {KEY_PAD_2, "pad_2"}, {KEY_PAD_3, "pad_3"}, {KEY_PAD_4, "pad_4"}, {KEY_PAD_5, "pad_5"}, {KEY_PAD_6, "pad_6"},
    {KEY_PAD_7, "pad_7"}, {KEY_PAD_8, "pad_8"}, {KEY_PAD_9, "pad_9"}, {KEY_PAD_MULTIPLY, "pad_multiply"},
    {KEY_PAD_PLUS, "pad_plus"}, {KEY_PAD_SEPARATOR, "pad_separator"}, {KEY_PAD_MINUS, "pad_minus"},
    {KEY_PAD_DECIMAL, "pad_decimal"}, {KEY_PAD_DIVIDE, "pad_divide"}, {KEY_SEMICOLON, "semicolon"},
    {KEY_PLUS, "plus"}, {KEY_COMMA, "comma"}, {KEY_MINUS, "minus"}, {KEY_PERIOD, "period"}, {KEY_SLASH, "slash"},
    {KEY_GRAVE, "grave"}, {KEY_BRACKET_LEFT, "bracket_left"}, {KEY_BACKSLASH, "backslash"},
    {KEY_BRACKET_RIGHT, "bracket_right"}, {KEY_APOSTROPHE, "apostrophe"}, {KEY_ISO_EXTRA, "iso_extra"},
};
static_assert(ARRAY_COUNT(key_names) == KEY_COUNT, "one name for every key");

constexpr bool rows_in_key_order() {
    for (s64 i = 0; i < ARRAY_COUNT(key_names); ++i)
        if (key_names[i].key != (Key)i) return false;
    return true;
}
static_assert(rows_in_key_order(), "row i names key i");

char fold(char c) { return c >= 'A' && c <= 'Z' ? (char)(c | 0x20) : c; }

}  // namespace

Str key_name(u16 key) {
    if (key == KEY_NONE || key >= KEY_COUNT) return Str{};
    return str_from(key_names[key].name);
}

Key key_from_name(Str name) {
    if (name.len <= 0 || !name.data) return KEY_NONE;
    for (s64 k = 1; k < KEY_COUNT; ++k) {
        const char* candidate = key_names[k].name;
        s64 i = 0;
        while (i < name.len && candidate[i] && fold(name.data[i]) == candidate[i]) ++i;
        if (i == name.len && !candidate[i]) return (Key)k;
    }
    return KEY_NONE;
}

Modifiers key_modifier(u16 code) {
    switch (code) {
    case KEY_CTRL: return MODIFIER_CTRL;
    case KEY_SHIFT: return MODIFIER_SHIFT;
    case KEY_ALT: return MODIFIER_ALT;
    default: return MODIFIER_NONE;
    }
}
