// The user's collation of file names through ICU: one collator for the locale the environment
// names, made on first use and never released, used read-only by every thread (ICU's const
// calls are thread-safe). Says what the collator does; the digit runs and the tie-breaks of the
// name order are the catalogue's.
#include "foundation/os.h"

#include <stdlib.h>
#include <string.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace {

// The locale of collation as POSIX ranks the variables: the first of LC_ALL, LC_COLLATE and LANG
// that is set and not empty. "C" and "POSIX" (and their ".codeset" forms) ask for no language:
// they are what a system or a session has when nobody chose, and ICU's nearest locale for them
// sorts every capital before every small letter, which no file manager shows; they get the
// root collation, the language-neutral Unicode order, as no locale at all does.
void collation_locale(char* id, s32 cap) {
    id[0] = 0;
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        value = getenv(name);
        if (value && *value) break;
        value = nullptr;
    }
    if (!value) return;
    size_t language = strcspn(value, ".@");
    if ((language == 1 && value[0] == 'C') || (language == 5 && strncmp(value, "POSIX", 5) == 0)) return;
    // "sv_SE.UTF-8@euro" becomes "sv_SE_EURO": the code set goes, the rest ICU falls back from.
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(value, id, cap, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) id[0] = 0;
}

UCollator* collator_open() {
    char id[ULOC_FULLNAME_CAPACITY];
    collation_locale(id, (s32)sizeof id);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(id, &status);  // an unknown locale falls back to the root
    if (U_FAILURE(status)) return nullptr;
    // Secondary strength: letters and accents count, case does not. Digits stay characters
    // (numeric collation off): the caller spells its runs of digits by value.
    ucol_setStrength(collator, UCOL_SECONDARY);
    return collator;
}

const UCollator* collator() {
    static UCollator* const made = collator_open();
    return made;
}

constexpr s32 STACK_UNITS = 1024;

}  // namespace

s64 os_collation_key(Str text, u8* key, s64 cap) {
    const UCollator* c = collator();
    if (!c || text.len < 0 || text.len > (1 << 28)) return -1;
    UChar stack[STACK_UNITS];
    UChar* wide = stack;
    s32 units = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(stack, STACK_UNITS, &units, text.data, (s32)text.len, 0xFFFD, nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
        wide = (UChar*)os_heap_alloc((u64)(units + 1) * sizeof(UChar));
        if (!wide) return -1;
        status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(wide, units + 1, &units, text.data, (s32)text.len, 0xFFFD, nullptr, &status);
    }
    s64 length = -1;
    if (U_SUCCESS(status)) {
        s32 room = cap > 0x7FFFFFFF ? 0x7FFFFFFF : (s32)(cap < 0 ? 0 : cap);
        s32 made = ucol_getSortKey(c, wide, units, key, room);
        if (made > 0) length = made;
    }
    if (wide != stack) os_heap_free(wide);
    return length;
}
