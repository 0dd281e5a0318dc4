// UTF-8 to UTF-16 at the 1024-unit limit of a path buffer, and the way back.
#include <gtest/gtest.h>
#include <string>
#include "foundation/win32_api.h"
#include "foundation/win32_text.h"

namespace {

// The buffer has to hold the terminator as well, so 1023 units is the most that fits. A surrogate
// pair costs two: 1021 letters and a pair make 1023, 1022 and a pair are one too many. The 1023
// three-byte characters are 3069 bytes and still fit.
TEST(Utf8ToWide, LengthLimitCountsUnitsNotBytes) {
    const std::string four_byte = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    const std::string three_byte = "\xE2\x82\xAC";     // U+20AC: one unit
    struct Case {
        const char* what;
        std::string text;
        int units;  // expected result; 0 = too long
    } cases[] = {
        {"1023 ASCII", std::string(1023, 'a'), 1023},
        {"1024 ASCII", std::string(1024, 'a'), 0},
        {"1021 ASCII and a surrogate pair", std::string(1021, 'a') + four_byte, 1023},
        {"1022 ASCII and a surrogate pair", std::string(1022, 'a') + four_byte, 0},
        {"1023 three-byte characters", [&] { std::string s; for (int i = 0; i < 1023; i++) s += three_byte; return s; }(), 1023},
        {"1023 invalid bytes, each replaced by one unit", std::string(1023, '\xFF'), 1023},
        {"1024 invalid bytes", std::string(1024, '\xFF'), 0},
        {"far too long", std::string(5000, 'a'), 0},
        {"empty", std::string(), 0},
    };
    for (const Case& c : cases) {
        wchar_t buffer[WIDE_PATH_UNITS];
        // Filled with a marker so that the zero found at buffer[n] must have been written by the
        // call. For a text that is empty or too long n is 0, so the buffer must then hold an empty
        // string.
        for (wchar_t& u : buffer) u = L'#';
        int n = utf8_to_wide(Str{(s64)c.text.size(), (char*)c.text.data()}, buffer);
        EXPECT_EQ(n, c.units) << c.what;
        EXPECT_EQ(buffer[n], 0) << c.what;
    }
}

TEST(Utf8ToWide, InvalidBytesBecomeReplacementCharacters) {
    // A stray continuation byte is replaced, not a reason to fail.
    wchar_t buffer[WIDE_PATH_UNITS];
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    const char text[] = "a\x80" "b";
    int n = utf8_to_wide(Str{(s64)sizeof text - 1, (char*)text}, buffer);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(buffer[0], L'a');
    EXPECT_EQ(buffer[1], 0xFFFD);
    EXPECT_EQ(buffer[2], L'b');
    EXPECT_EQ(buffer[3], 0);
}

TEST(WideToUtf8, ConvertsIntoAHeapBlockWithSpareRoom) {
    const wchar_t text[] = L"C:\\Bilder\\\u00e9t\u00e9\U0001F600.png";
    // The emoji is a surrogate pair here and counts twice: 19 units, which become 23 bytes of
    // UTF-8.
    int units = (int)wcslen(text);
    Str s = wide_to_utf8(text, units, 2);
    ASSERT_NE(s.data, nullptr);
    EXPECT_EQ(std::string(s.data, (size_t)s.len), "C:\\Bilder\\\xC3\xA9t\xC3\xA9\xF0\x9F\x98\x80.png");
    EXPECT_EQ(s.data[s.len], 0);
    // Room for the text, its terminator and the two spare bytes asked for.
    EXPECT_GE(HeapSize(GetProcessHeap(), 0, s.data), (SIZE_T)s.len + 3);
    // The block comes from the process heap and belongs to the caller.
    HeapFree(GetProcessHeap(), 0, s.data);

    // No units give a null string, with nothing to free.
    Str none = wide_to_utf8(text, 0, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.len, 0);
}

}  // namespace
