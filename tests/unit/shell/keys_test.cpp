// The key vocabulary: names that text may use to mean a key, read back in either case, and the
// modifiers among the keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/input.h"
#include "shell/keys.h"

namespace {

std::string text(Str s) { return s.data ? std::string(s.data, (size_t)s.len) : std::string("<none>"); }

TEST(Keys, EveryKeyHasOneNameThatReadsBackAsIt) {
    std::set<std::string> seen;
    for (u16 k = KEY_NONE + 1; k < KEY_COUNT; ++k) {
        Str name = key_name(k);
        ASSERT_GT(name.len, 0) << "key " << k;
        EXPECT_TRUE(seen.insert(text(name)).second) << "two keys are called " << text(name);
        EXPECT_EQ(key_from_name(name), k) << text(name);
        for (s64 i = 0; i < name.len; ++i) {
            char c = name.data[i];
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << text(name);
        }
    }
    EXPECT_EQ(text(key_name(KEY_NONE)), "<none>");
    EXPECT_EQ(text(key_name(KEY_COUNT)), "<none>");
    EXPECT_EQ(text(key_name(CODE_MOUSE_LEFT)), "<none>");
}

// Names a settings file may already hold: they must keep meaning the same keys.
TEST(Keys, NamesOfTheBoundKeysStay) {
    const struct {
        Key key;
        const char* name;
    } rows[] = {
        {KEY_ENTER, "enter"},         {KEY_SPACE, "space"},    {KEY_PAGE_UP, "page_up"},  {KEY_PAGE_DOWN, "page_down"},
        {KEY_ARROW_LEFT, "left"},     {KEY_ARROW_UP, "up"},    {KEY_ARROW_RIGHT, "right"}, {KEY_ARROW_DOWN, "down"},
        {KEY_PAD_PLUS, "pad_plus"},   {KEY_PLUS, "plus"},      {KEY_PAD_MINUS, "pad_minus"}, {KEY_MINUS, "minus"},
        {KEY_DELETE, "delete"},       {KEY_HOME, "home"},      {KEY_END, "end"},          {KEY_ESCAPE, "escape"},
        {KEY_F1, "f1"},               {KEY_F11, "f11"},        {KEY_A, "a"},              {KEY_Z, "z"},
        {KEY_0, "0"},                 {KEY_9, "9"},            {KEY_CTRL, "ctrl"},        {KEY_SHIFT, "shift"},
        {KEY_ALT, "alt"},             {KEY_SLASH, "slash"},
    };
    for (const auto& row : rows) EXPECT_EQ(text(key_name(row.key)), row.name);
}

TEST(Keys, NamesAreReadInEitherCaseAndWhole) {
    const struct {
        const char* name;
        Key key;
    } rows[] = {
        {"Page_Down", KEY_PAGE_DOWN}, {"F11", KEY_F11}, {"CTRL", KEY_CTRL}, {"a", KEY_A}, {"A", KEY_A},
        {"pad_9", KEY_PAD_9},
        // No part of a name, nothing more than one, and no name of another notation.
        {"", KEY_NONE}, {"page", KEY_NONE}, {"page_down_", KEY_NONE}, {"f25", KEY_NONE}, {"pad_", KEY_NONE},
        {"page down", KEY_NONE}, {"ctrl+a", KEY_NONE}, {"none", KEY_NONE},
    };
    for (const auto& row : rows) EXPECT_EQ(key_from_name(str_from(row.name)), row.key) << row.name;
    // The length decides, not a NUL: "ctrl" followed by more bytes is no name.
    EXPECT_EQ(key_from_name(Str{5, (char*)"ctrl\0"}), KEY_NONE);
    EXPECT_EQ(key_from_name(Str{}), KEY_NONE);
}

TEST(Keys, OnlyCtrlShiftAndAltAreModifiers) {
    EXPECT_EQ(key_modifier(KEY_CTRL), MODIFIER_CTRL);
    EXPECT_EQ(key_modifier(KEY_SHIFT), MODIFIER_SHIFT);
    EXPECT_EQ(key_modifier(KEY_ALT), MODIFIER_ALT);
    for (u16 code = 0; code < INPUT_CODE_COUNT; ++code) {
        if (code == KEY_CTRL || code == KEY_SHIFT || code == KEY_ALT) continue;
        EXPECT_EQ(key_modifier(code), MODIFIER_NONE) << "code " << code << " " << text(key_name(code));
    }
}

}  // namespace
