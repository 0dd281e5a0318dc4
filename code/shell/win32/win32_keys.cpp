// Virtual-key codes, as the key messages carry them, to the viewer's keys (shell/keys.h). A pure
// function of the code: no system calls, no state. The punctuation codes are the US layout's
// keys (VK_OEM_PLUS the plus/equals key), which is how keys.h names them too.
#include "shell/win32/win32_state.h"

Key win32_key(WPARAM vk) {
    if (vk >= 'A' && vk <= 'Z') return (Key)(KEY_A + (vk - 'A'));
    if (vk >= '0' && vk <= '9') return (Key)(KEY_0 + (vk - '0'));
    if (vk >= VK_F1 && vk <= VK_F24) return (Key)(KEY_F1 + (vk - VK_F1));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return (Key)(KEY_PAD_0 + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_BACK: return KEY_BACKSPACE;
    case VK_TAB: return KEY_TAB;
    case VK_CLEAR: return KEY_CLEAR;
    case VK_RETURN: return KEY_ENTER;
    case VK_SHIFT: return KEY_SHIFT;
    case VK_CONTROL: return KEY_CTRL;
    case VK_MENU: return KEY_ALT;
    case VK_PAUSE: return KEY_PAUSE;
    case VK_CAPITAL: return KEY_CAPS_LOCK;
    case VK_ESCAPE: return KEY_ESCAPE;
    case VK_SPACE: return KEY_SPACE;
    case VK_PRIOR: return KEY_PAGE_UP;
    case VK_NEXT: return KEY_PAGE_DOWN;
    case VK_END: return KEY_END;
    case VK_HOME: return KEY_HOME;
    case VK_LEFT: return KEY_ARROW_LEFT;
    case VK_UP: return KEY_ARROW_UP;
    case VK_RIGHT: return KEY_ARROW_RIGHT;
    case VK_DOWN: return KEY_ARROW_DOWN;
    case VK_SELECT: return KEY_SELECT;
    case VK_SNAPSHOT: return KEY_PRINT_SCREEN;
    case VK_INSERT: return KEY_INSERT;
    case VK_DELETE: return KEY_DELETE;
    case VK_HELP: return KEY_HELP;
    case VK_LWIN: return KEY_SUPER_LEFT;
    case VK_RWIN: return KEY_SUPER_RIGHT;
    case VK_APPS: return KEY_MENU;
    case VK_MULTIPLY: return KEY_PAD_MULTIPLY;
    case VK_ADD: return KEY_PAD_PLUS;
    case VK_SEPARATOR: return KEY_PAD_SEPARATOR;
    case VK_SUBTRACT: return KEY_PAD_MINUS;
    case VK_DECIMAL: return KEY_PAD_DECIMAL;
    case VK_DIVIDE: return KEY_PAD_DIVIDE;
    case VK_NUMLOCK: return KEY_NUM_LOCK;
    case VK_SCROLL: return KEY_SCROLL_LOCK;
    case VK_OEM_1: return KEY_SEMICOLON;
    case VK_OEM_PLUS: return KEY_PLUS;
    case VK_OEM_COMMA: return KEY_COMMA;
    case VK_OEM_MINUS: return KEY_MINUS;
    case VK_OEM_PERIOD: return KEY_PERIOD;
    case VK_OEM_2: return KEY_SLASH;
    case VK_OEM_3: return KEY_GRAVE;
    case VK_OEM_4: return KEY_BRACKET_LEFT;
    case VK_OEM_5: return KEY_BACKSLASH;
    case VK_OEM_6: return KEY_BRACKET_RIGHT;
    case VK_OEM_7: return KEY_APOSTROPHE;
    case VK_OEM_102: return KEY_ISO_EXTRA;
    default: return KEY_NONE;
    }
}
