// The user's collation of file names on Windows: LCMapStringEx sort keys for the user's default
// locale, taken once on first use so that every key of the process comes from the same one, with
// linguistic case-insensitivity. Says what the system does; the digit runs and the tie-breaks of
// the name order are the catalogue's.
#include "foundation/os.h"
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"

namespace {

struct UserLocale {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    bool known;
};

UserLocale user_locale_read() {
    UserLocale locale = {};
    locale.known = sys.GetUserDefaultLocaleName && sys.GetUserDefaultLocaleName(locale.name, LOCALE_NAME_MAX_LENGTH) > 0;
    return locale;
}

const UserLocale& user_locale() {
    static const UserLocale locale = user_locale_read();
    return locale;
}

}  // namespace

s64 os_collation_key(Str text, u8* key, s64 cap) {
    const UserLocale& locale = user_locale();
    if (!sys.LCMapStringEx) return -1;
    wchar_t wide[WIDE_PATH_UNITS];
    int units = utf8_to_wide(text, wide);
    if (units == 0) return -1;  // empty, too long for the buffer, or not convertible
    // The byte count of a sort key goes where a count of characters would.
    const DWORD flags = LCMAP_SORTKEY | LINGUISTIC_IGNORECASE;
    const wchar_t* name = locale.known ? locale.name : LOCALE_NAME_USER_DEFAULT;
    int room = cap > 0x7FFFFFFF ? 0x7FFFFFFF : (int)(cap < 0 ? 0 : cap);
    int made = room > 0 ? sys.LCMapStringEx(name, flags, wide, units, (LPWSTR)key, room, nullptr, nullptr, 0) : 0;
    if (made > 0) return made;
    if (room > 0 && sys.GetLastError() != ERROR_INSUFFICIENT_BUFFER) return -1;
    made = sys.LCMapStringEx(name, flags, wide, units, nullptr, 0, nullptr, nullptr, 0);
    return made > 0 ? made : -1;
}
