// The system's fonts for a character on Windows: the fonts every Windows has, in the Fonts
// folder of the Windows folder, those for the character's script first. Only files that exist
// are named; whether a font really holds the character is for the caller, which reads it.
#include "foundation/os.h"
#include "stb_sprintf.h"
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"

namespace {

enum Script : u8 { SCRIPT_OTHER, SCRIPT_CJK, SCRIPT_KANA, SCRIPT_HANGUL, SCRIPT_INDIC, SCRIPT_EMOJI };

Script script_of(u32 c) {
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F)) return SCRIPT_KANA;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7AF)) return SCRIPT_HANGUL;
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
        (c >= 0x20000 && c <= 0x3FFFF))
        return SCRIPT_CJK;
    if (c >= 0x0900 && c <= 0x0DFF) return SCRIPT_INDIC;  // Devanagari to Sinhala
    if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF)) return SCRIPT_EMOJI;
    return SCRIPT_OTHER;
}

// File names in the Fonts folder, by script; Segoe UI and Tahoma (Arabic, Hebrew, Thai and
// most alphabets) close every list.
const char* const CJK[] = {"msyh.ttc", "YuGothR.ttc", "malgun.ttf"};
const char* const KANA[] = {"YuGothR.ttc", "msyh.ttc"};
const char* const HANGUL[] = {"malgun.ttf", "msyh.ttc"};
const char* const INDIC[] = {"Nirmala.ttc", "Nirmala.ttf"};
const char* const EMOJI[] = {"seguiemj.ttf", "seguisym.ttf"};
const char* const LAST[] = {"segoeui.ttf", "tahoma.ttf"};

struct NameList {
    const char* const* names;
    s64 count;
};

NameList list_for(Script s) {
    switch (s) {
    case SCRIPT_CJK: return {CJK, ARRAY_COUNT(CJK)};
    case SCRIPT_KANA: return {KANA, ARRAY_COUNT(KANA)};
    case SCRIPT_HANGUL: return {HANGUL, ARRAY_COUNT(HANGUL)};
    case SCRIPT_INDIC: return {INDIC, ARRAY_COUNT(INDIC)};
    case SCRIPT_EMOJI: return {EMOJI, ARRAY_COUNT(EMOJI)};
    default: return {nullptr, 0};
    }
}

}  // namespace

s64 os_fonts_for_character(u32 codepoint, OsFontFile* out, s64 max) {
    if (max <= 0 || !sys.GetWindowsDirectoryW) return 0;
    wchar_t windows[WIDE_PATH_UNITS];
    UINT units = sys.GetWindowsDirectoryW(windows, WIDE_PATH_UNITS);
    if (units == 0 || units >= WIDE_PATH_UNITS) return 0;
    Str folder = wide_to_utf8(windows, (int)units, 0);
    if (!folder.data) return 0;
    NameList lists[2] = {list_for(script_of(codepoint)), {LAST, ARRAY_COUNT(LAST)}};
    s64 count = 0;
    for (const NameList& list : lists) {
        for (s64 i = 0; i < list.count && count < max; ++i) {
            OsFontFile* f = &out[count];
            int n = stbsp_snprintf(f->path, sizeof f->path, "%.*s/Fonts/%s", (int)folder.len, folder.data, list.names[i]);
            if (n <= 0 || n >= (int)sizeof f->path) continue;
            for (char* c = f->path; *c; ++c)
                if (*c == '\\') *c = '/';
            f->index = 0;
            if (os_path_exists(Str{n, f->path})) ++count;
        }
    }
    os_heap_free(folder.data);
    return count;
}
