// Key symbols to the virtual-key codes InputState is indexed by (the Windows numbering the
// bindings use: 13 Enter, 17 Ctrl, 33/34 Page Up/Down, 37-40 arrows, 107/109 keypad plus and
// minus, 187/189 the main plus/equals and minus keys), and to the characters they type.
// Pure functions of the symbol: no connection, no state.
#include "shell/x11/x11_state.h"

#include <X11/keysym.h>

u16 x11_virtual_key(KeySym k) {
    if (k >= XK_a && k <= XK_z) return (u16)('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return (u16)k;
    if (k >= XK_0 && k <= XK_9) return (u16)k;
    if (k >= XK_F1 && k <= XK_F24) return (u16)(112 + (k - XK_F1));
    if (k >= XK_KP_0 && k <= XK_KP_9) return (u16)(96 + (k - XK_KP_0));
    switch (k) {
    case XK_BackSpace: return 8;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return 9;
    case XK_Clear: case XK_KP_Begin: return 12;
    case XK_Return: case XK_KP_Enter: return 13;
    case XK_Shift_L: case XK_Shift_R: return 16;
    case XK_Control_L: case XK_Control_R: return 17;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return 18;
    case XK_Pause: return 19;
    case XK_Caps_Lock: return 20;
    case XK_Escape: return 27;
    case XK_space: case XK_KP_Space: return 32;
    case XK_Prior: case XK_KP_Prior: return 33;
    case XK_Next: case XK_KP_Next: return 34;
    case XK_End: case XK_KP_End: return 35;
    case XK_Home: case XK_KP_Home: return 36;
    case XK_Left: case XK_KP_Left: return 37;
    case XK_Up: case XK_KP_Up: return 38;
    case XK_Right: case XK_KP_Right: return 39;
    case XK_Down: case XK_KP_Down: return 40;
    case XK_Select: return 41;
    case XK_Print: return 44;
    case XK_Insert: case XK_KP_Insert: return 45;
    case XK_Delete: case XK_KP_Delete: return 46;
    case XK_Help: return 47;
    case XK_Super_L: return 91;
    case XK_Super_R: return 92;
    case XK_Menu: return 93;
    case XK_KP_Multiply: return 106;
    case XK_KP_Add: return 107;
    case XK_KP_Separator: return 108;
    case XK_KP_Subtract: return 109;
    case XK_KP_Decimal: return 110;
    case XK_KP_Divide: return 111;
    case XK_Num_Lock: return 144;
    case XK_Scroll_Lock: return 145;
    case XK_semicolon: return 186;
    case XK_equal: case XK_plus: return 187;
    case XK_comma: return 188;
    case XK_minus: return 189;
    case XK_period: return 190;
    case XK_slash: return 191;
    case XK_grave: return 192;
    case XK_bracketleft: return 219;
    case XK_backslash: return 220;
    case XK_bracketright: return 221;
    case XK_apostrophe: return 222;
    case XK_less: return 226;  // the extra key beside left Shift on ISO keyboards
    default: return 0;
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
