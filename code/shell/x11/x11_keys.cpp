// Key symbols to the viewer's keys (shell/keys.h), and to the characters they type. A key is
// known by its unshifted symbol on the layout in use. Pure functions of the symbol: no
// connection, no state.
#include "shell/x11/x11_state.h"

#include <X11/keysym.h>

Key x11_key(KeySym k) {
    if (k >= XK_a && k <= XK_z) return (Key)(KEY_A + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return (Key)(KEY_A + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return (Key)(KEY_0 + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F24) return (Key)(KEY_F1 + (k - XK_F1));
    if (k >= XK_KP_0 && k <= XK_KP_9) return (Key)(KEY_PAD_0 + (k - XK_KP_0));
    switch (k) {
    case XK_BackSpace: return KEY_BACKSPACE;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return KEY_TAB;
    case XK_Clear: case XK_KP_Begin: return KEY_CLEAR;
    case XK_Return: case XK_KP_Enter: return KEY_ENTER;
    case XK_Shift_L: case XK_Shift_R: return KEY_SHIFT;
    case XK_Control_L: case XK_Control_R: return KEY_CTRL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return KEY_ALT;
    case XK_Pause: return KEY_PAUSE;
    case XK_Caps_Lock: return KEY_CAPS_LOCK;
    case XK_Escape: return KEY_ESCAPE;
    case XK_space: case XK_KP_Space: return KEY_SPACE;
    case XK_Prior: case XK_KP_Prior: return KEY_PAGE_UP;
    case XK_Next: case XK_KP_Next: return KEY_PAGE_DOWN;
    case XK_End: case XK_KP_End: return KEY_END;
    case XK_Home: case XK_KP_Home: return KEY_HOME;
    case XK_Left: case XK_KP_Left: return KEY_ARROW_LEFT;
    case XK_Up: case XK_KP_Up: return KEY_ARROW_UP;
    case XK_Right: case XK_KP_Right: return KEY_ARROW_RIGHT;
    case XK_Down: case XK_KP_Down: return KEY_ARROW_DOWN;
    case XK_Select: return KEY_SELECT;
    case XK_Print: return KEY_PRINT_SCREEN;
    case XK_Insert: case XK_KP_Insert: return KEY_INSERT;
    case XK_Delete: case XK_KP_Delete: return KEY_DELETE;
    case XK_Help: return KEY_HELP;
    case XK_Super_L: return KEY_SUPER_LEFT;
    case XK_Super_R: return KEY_SUPER_RIGHT;
    case XK_Menu: return KEY_MENU;
    case XK_KP_Multiply: return KEY_PAD_MULTIPLY;
    case XK_KP_Add: return KEY_PAD_PLUS;
    case XK_KP_Separator: return KEY_PAD_SEPARATOR;
    case XK_KP_Subtract: return KEY_PAD_MINUS;
    case XK_KP_Decimal: return KEY_PAD_DECIMAL;
    case XK_KP_Divide: return KEY_PAD_DIVIDE;
    case XK_Num_Lock: return KEY_NUM_LOCK;
    case XK_Scroll_Lock: return KEY_SCROLL_LOCK;
    case XK_semicolon: return KEY_SEMICOLON;
    case XK_equal: case XK_plus: return KEY_PLUS;
    case XK_comma: return KEY_COMMA;
    case XK_minus: return KEY_MINUS;
    case XK_period: return KEY_PERIOD;
    case XK_slash: return KEY_SLASH;
    case XK_grave: return KEY_GRAVE;
    case XK_bracketleft: return KEY_BRACKET_LEFT;
    case XK_backslash: return KEY_BACKSLASH;
    case XK_bracketright: return KEY_BRACKET_RIGHT;
    case XK_apostrophe: return KEY_APOSTROPHE;
    case XK_less: return KEY_ISO_EXTRA;
    default: return KEY_NONE;
    }
}

u32 x11_keysym_char(KeySym k) {
    // Latin-1 symbols are their own characters; the 0x01000000 block carries any other one.
    if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return (u32)k;
    if (k >= 0x01000100 && k <= 0x0110FFFF) return (u32)(k - 0x01000000);
    if (k >= XK_KP_0 && k <= XK_KP_9) return (u32)('0' + (k - XK_KP_0));
    switch (k) {
    case XK_Return: case XK_KP_Enter: return '\r';
    case XK_Tab: case XK_KP_Tab: case XK_ISO_Left_Tab: return '\t';
    case XK_BackSpace: return 8;
    case XK_Escape: return 27;
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    case XK_EuroSign: return 0x20AC;
    default: return 0;
    }
}
