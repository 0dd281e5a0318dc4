// The system's fonts for a character on Windows: first the font DirectWrite's system font
// fallback maps the character to, whatever its file is called and wherever it was installed (for
// every user or for one); then, as the last resort, those of the fonts every Windows has that
// exist in the Fonts folder of the Windows folder, those for the character's script first. No
// file is named twice; whether a font really holds the character is for the caller, which reads it.
#include <dwrite_2.h>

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

// Releases the COM object it holds when the scope ends.
template <typename T>
struct Held {
    T* p = nullptr;
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
};

// The text DirectWrite's fallback reads: one character, in the user's locale. The
// IDWriteTextAnalysisSource of the system's headers in its C form (its table of methods first);
// it lives on the caller's stack for one call, so it keeps no reference count.
struct CharacterText;
struct CharacterTextMethods {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(CharacterText*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(CharacterText*);
    ULONG(STDMETHODCALLTYPE* Release)(CharacterText*);
    HRESULT(STDMETHODCALLTYPE* GetTextAtPosition)(CharacterText*, UINT32 position, const WCHAR** text, UINT32* length);
    HRESULT(STDMETHODCALLTYPE* GetTextBeforePosition)(CharacterText*, UINT32 position, const WCHAR** text,
                                                     UINT32* length);
    DWRITE_READING_DIRECTION(STDMETHODCALLTYPE* GetParagraphReadingDirection)(CharacterText*);
    HRESULT(STDMETHODCALLTYPE* GetLocaleName)(CharacterText*, UINT32 position, UINT32* length, const WCHAR** locale);
    HRESULT(STDMETHODCALLTYPE* GetNumberSubstitution)(CharacterText*, UINT32 position, UINT32* length,
                                                     IDWriteNumberSubstitution** substitution);
};
struct CharacterText {
    const CharacterTextMethods* methods;
    WCHAR units[2];
    UINT32 length;  // UTF-16 units: 1, or 2 for a surrogate pair
    const WCHAR* locale;
};

HRESULT STDMETHODCALLTYPE text_query_interface(CharacterText* text, REFIID id, void** out) {
    if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IDWriteTextAnalysisSource))) {
        *out = text;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE text_reference(CharacterText*) { return 1; }
HRESULT STDMETHODCALLTYPE text_at(CharacterText* text, UINT32 position, const WCHAR** units, UINT32* length) {
    bool inside = position < text->length;
    *units = inside ? text->units + position : nullptr;
    *length = inside ? text->length - position : 0;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE text_before(CharacterText* text, UINT32 position, const WCHAR** units, UINT32* length) {
    bool inside = position > 0 && position <= text->length;
    *units = inside ? text->units : nullptr;
    *length = inside ? position : 0;
    return S_OK;
}
DWRITE_READING_DIRECTION STDMETHODCALLTYPE text_direction(CharacterText*) {
    return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
}
HRESULT STDMETHODCALLTYPE text_locale(CharacterText* text, UINT32 position, UINT32* length, const WCHAR** locale) {
    *length = position < text->length ? text->length - position : 0;
    *locale = text->locale;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE text_numbers(CharacterText* text, UINT32 position, UINT32* length,
                                       IDWriteNumberSubstitution** substitution) {
    *length = position < text->length ? text->length - position : 0;
    *substitution = nullptr;
    return S_OK;
}
const CharacterTextMethods CHARACTER_TEXT_METHODS = {
    text_query_interface, text_reference, text_reference, text_at, text_before, text_direction, text_locale, text_numbers,
};

// DirectWrite's system font fallback with the user's locale, made on first use and never
// released; fallback is null where the system has none (before Windows 8.1) or it failed.
struct SystemFallback {
    IDWriteFactory2* factory;
    IDWriteFontFallback* fallback;
    WCHAR locale[LOCALE_NAME_MAX_LENGTH];
};

SystemFallback system_fallback_open() {
    SystemFallback made = {};
    system_api_bind_late();
    if (!sys.GetUserDefaultLocaleName || sys.GetUserDefaultLocaleName(made.locale, LOCALE_NAME_MAX_LENGTH) == 0)
        made.locale[0] = 0;
    if (!sys.DWriteCreateFactory ||
        FAILED(sys.DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory2), (IUnknown**)&made.factory)) ||
        !made.factory)
        return SystemFallback{};
    if (FAILED(made.factory->GetSystemFontFallback(&made.fallback))) made.fallback = nullptr;
    return made;
}

// Whether two paths name one file as the Fonts folder spells them: ASCII letters in any case.
bool same_path(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a | 0x20) : *a, y = *b >= 'A' && *b <= 'Z' ? (char)(*b | 0x20) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// The file of a font DirectWrite found, when it is one local file, into out.
bool file_of_font(IDWriteFont* font, OsFontFile* out) {
    Held<IDWriteFontFace> face;
    Held<IDWriteFontFile> file;
    Held<IDWriteFontFileLoader> loader;
    Held<IDWriteLocalFontFileLoader> local;
    UINT32 files = 0;
    if (FAILED(font->CreateFontFace(&face.p)) || FAILED(face.p->GetFiles(&files, nullptr)) || files != 1) return false;
    if (FAILED(face.p->GetFiles(&files, &file.p)) || !file.p) return false;
    const void* key = nullptr;
    UINT32 key_size = 0, units = 0;
    if (FAILED(file.p->GetReferenceKey(&key, &key_size)) || FAILED(file.p->GetLoader(&loader.p)) ||
        FAILED(loader.p->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), (void**)&local.p)) || !local.p)
        return false;  // a font of memory or of the network
    if (FAILED(local.p->GetFilePathLengthFromKey(key, key_size, &units)) || units == 0 || units >= WIDE_PATH_UNITS)
        return false;
    wchar_t path[WIDE_PATH_UNITS];
    if (FAILED(local.p->GetFilePathFromKey(key, key_size, path, WIDE_PATH_UNITS))) return false;
    // "\\?\C:\..." is the same file as "C:\...".
    const wchar_t* from = path;
    if (units > 6 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\' && path[5] == L':') {
        from += 4;
        units -= 4;
    }
    Str utf8 = wide_to_utf8(from, (int)units, 0);
    if (!utf8.data) return false;
    bool fits = utf8.len < (s64)sizeof out->path;
    if (fits) {
        for (s64 i = 0; i <= utf8.len; ++i) out->path[i] = utf8.data[i] == '\\' ? '/' : utf8.data[i];
        out->index = (s32)face.p->GetIndex();
        out->colour_bitmap = false;
    }
    os_heap_free(utf8.data);
    return fits;
}

// The font DirectWrite's system fallback draws the character with, into out; false when it
// maps the character to none.
bool system_fallback_font(u32 codepoint, OsFontFile* out) {
    static const SystemFallback system = system_fallback_open();
    if (!system.fallback || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) return false;
    CharacterText text = {&CHARACTER_TEXT_METHODS, {}, 1, system.locale};
    if (codepoint >= 0x10000) {
        text.units[0] = (WCHAR)(0xD800 + ((codepoint - 0x10000) >> 10));
        text.units[1] = (WCHAR)(0xDC00 + ((codepoint - 0x10000) & 0x3FF));
        text.length = 2;
    } else {
        text.units[0] = (WCHAR)codepoint;
    }
    UINT32 mapped = 0;
    FLOAT scale = 1.0f;
    Held<IDWriteFont> font;
    HRESULT hr = system.fallback->MapCharacters((IDWriteTextAnalysisSource*)&text, 0, text.length, nullptr, nullptr,
                                                DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                                DWRITE_FONT_STRETCH_NORMAL, &mapped, &font.p, &scale);
    return SUCCEEDED(hr) && font.p && mapped == text.length && file_of_font(font.p, out);
}

}  // namespace

s64 os_fonts_for_character(u32 codepoint, OsFontFile* out, s64 max) {
    if (max <= 0) return 0;
    s64 count = system_fallback_font(codepoint, &out[0]) ? 1 : 0;
    if (!sys.GetWindowsDirectoryW) return count;
    wchar_t windows[WIDE_PATH_UNITS];
    UINT units = sys.GetWindowsDirectoryW(windows, WIDE_PATH_UNITS);
    if (units == 0 || units >= WIDE_PATH_UNITS) return count;
    Str folder = wide_to_utf8(windows, (int)units, 0);
    if (!folder.data) return count;
    NameList lists[2] = {list_for(script_of(codepoint)), {LAST, ARRAY_COUNT(LAST)}};
    for (const NameList& list : lists) {
        for (s64 i = 0; i < list.count && count < max; ++i) {
            OsFontFile* f = &out[count];
            int n = stbsp_snprintf(f->path, sizeof f->path, "%.*s/Fonts/%s", (int)folder.len, folder.data, list.names[i]);
            if (n <= 0 || n >= (int)sizeof f->path) continue;
            for (char* c = f->path; *c; ++c)
                if (*c == '\\') *c = '/';
            f->index = 0;
            f->colour_bitmap = false;
            bool named = false;
            for (s64 k = 0; k < count && !named; ++k) named = out[k].index == 0 && same_path(out[k].path, f->path);
            if (!named && os_path_exists(Str{n, f->path})) ++count;
        }
    }
    os_heap_free(folder.data);
    return count;
}

bool os_font_colour_glyph(const OsFontFile*, u32, s32, OsColourGlyph* out) {
    // Nothing here is named colour_bitmap: the fonts Windows draws emoji with (Segoe UI Emoji)
    // carry outlines beside their colours, and the glyph cache draws those.
    *out = OsColourGlyph{};
    return false;
}
