// The system's fonts for a character, through fontconfig: the fonts it sorts first for a pattern
// that asks for the character, kept only when their character set really holds it. Any
// thread; fontconfig's own configuration is loaded once, on first use, and never released.
#include "foundation/os.h"

#include <fontconfig/fontconfig.h>
#include <string.h>

s64 os_fonts_for_character(u32 codepoint, OsFontFile* out, s64 max) {
    if (max <= 0 || !FcInit()) return 0;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    if (!pattern || !wanted) {
        if (pattern) FcPatternDestroy(pattern);
        if (wanted) FcCharSetDestroy(wanted);
        return 0;
    }
    FcCharSetAddChar(wanted, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // Scalable outlines only: stb_truetype reads TrueType and OpenType, not bitmap fonts.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    s64 count = 0;
    for (int i = 0; sorted && i < sorted->nfont && count < max; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, codepoint))
            continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        size_t n = strlen((const char*)file);
        if (n >= sizeof out[count].path) continue;
        memcpy(out[count].path, file, n + 1);
        out[count].index = index;
        ++count;
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return count;
}
