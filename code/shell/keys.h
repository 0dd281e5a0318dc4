// The viewer's own vocabulary of keys: every key a binding can name, each with a stable name
// for text ("page_down", "pad_plus", "f11", "a"), and the set of modifier keys. Each window back
// end turns its system's key codes into these in its own folder; nothing here knows any
// system's numbers, and the numbers of Key are the viewer's own (InputState is indexed by them).
#pragma once
#include "foundation/str.h"

// The keys by their place on the keyboard. The punctuation keys of the main block are named by
// what they type on a US layout without Shift (KEY_PLUS is the plus/equals key), whatever the
// layout in use types there; letters and digits are the keys that type them on the layout in use.
enum Key : u16 {
    KEY_NONE = 0,  // no key of the vocabulary
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
    KEY_F13, KEY_F14, KEY_F15, KEY_F16, KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24,
    KEY_ENTER,  // either Enter key, the keypad's too
    KEY_TAB,
    KEY_BACKSPACE,
    KEY_ESCAPE,
    KEY_SPACE,
    KEY_SHIFT,  // either Shift, Ctrl or Alt key
    KEY_CTRL,
    KEY_ALT,
    KEY_SUPER_LEFT,
    KEY_SUPER_RIGHT,
    KEY_MENU,  // the context-menu key
    KEY_CAPS_LOCK,
    KEY_NUM_LOCK,
    KEY_SCROLL_LOCK,
    KEY_PAUSE,
    KEY_PRINT_SCREEN,
    KEY_INSERT,
    KEY_DELETE,
    KEY_HOME,
    KEY_END,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
    KEY_ARROW_LEFT,
    KEY_ARROW_UP,
    KEY_ARROW_RIGHT,
    KEY_ARROW_DOWN,
    KEY_CLEAR,  // the keypad's 5 without Num Lock
    KEY_SELECT,
    KEY_HELP,
    KEY_PAD_0, KEY_PAD_1, KEY_PAD_2, KEY_PAD_3, KEY_PAD_4, KEY_PAD_5, KEY_PAD_6, KEY_PAD_7, KEY_PAD_8, KEY_PAD_9,
    KEY_PAD_MULTIPLY,
    KEY_PAD_PLUS,
    KEY_PAD_SEPARATOR,
    KEY_PAD_MINUS,
    KEY_PAD_DECIMAL,
    KEY_PAD_DIVIDE,
    KEY_SEMICOLON,
    KEY_PLUS,
    KEY_COMMA,
    KEY_MINUS,
    KEY_PERIOD,
    KEY_SLASH,
    KEY_GRAVE,
    KEY_BRACKET_LEFT,
    KEY_BACKSLASH,
    KEY_BRACKET_RIGHT,
    KEY_APOSTROPHE,
    KEY_ISO_EXTRA,  // the extra key beside the left Shift of ISO keyboards
    KEY_COUNT,
};

// The name of a key: lower case, words joined by '_' ("page_down", "left" for KEY_ARROW_LEFT,
// "pad_plus", "f11", "a", "0"); the empty Str for KEY_NONE and for a number outside Key. Names
// never change: text that names keys keeps its meaning.
Str key_name(u16 key);
// The key of a name, ASCII letters in either case; KEY_NONE for a name that is no key's.
Key key_from_name(Str name);

// A set of modifier keys. A modifier's name is its key's: "ctrl", "shift", "alt". (MOD_ would
// meet the system's hot-key macros in the Windows back end.)
typedef u8 Modifiers;
enum : Modifiers {
    MODIFIER_NONE = 0,
    MODIFIER_CTRL = 1u << 0,
    MODIFIER_SHIFT = 1u << 1,
    MODIFIER_ALT = 1u << 2,
};
// The modifier an input code is as a key (KEY_CTRL is MODIFIER_CTRL); MODIFIER_NONE for any
// other code.
Modifiers key_modifier(u16 code);
