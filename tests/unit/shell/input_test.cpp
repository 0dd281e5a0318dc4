// Input bookkeeping: what a frame's events leave in the records and edge lists, and what the
// start of the next frame clears.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/os.h"
#include "shell/input.h"

namespace {

// The records and both edge lists are globals that outlive a test, so the fixture resets them in
// place. It can call input_state_create before each test because a second call keeps the existing
// state.
struct Input : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(input_state_create());
        // Every test starts from released inputs and empty lists.
        for (KeyRecord& r : input_state->keys) r = KeyRecord{};
        // Setting the length back to 0 empties the list and leaves its storage with it, so a list
        // that grew in one test is reused by the next.
        key_edge_list.len = 0;
        axis_edge_list.len = 0;
    }
};

// The event is zeroed before the key fields are set, so whatever the caller does not give reads as
// 0.
WindowEvent key(u8 action, u16 code) {
    WindowEvent e = {};
    e.kind = EV_KEY;
    e.key.action = action;
    e.key.code = code;
    return e;
}
WindowEvent button(u8 action, u16 code, s64 x, s64 y) {
    WindowEvent e = {};
    e.kind = EV_BUTTON;
    e.button.action = action;
    e.button.code = code;
    e.button.x = x;
    e.button.y = y;
    return e;
}
WindowEvent pointer(s64 x, s64 y) {
    WindowEvent e = {};
    e.kind = EV_POINTER;
    e.pointer.x = x;
    e.pointer.y = y;
    return e;
}
// The position 40, 50 is there to be told apart from the recorded value: a wheel record must end
// up with the direction, not with these numbers.
WindowEvent wheel(s32 direction) {
    WindowEvent e = {};
    e.kind = EV_WHEEL;
    e.wheel.x = 40;
    e.wheel.y = 50;
    e.wheel.direction = direction;
    return e;
}

// Copies the entries from index 0 up to, but not including, index len. With len 0 both ends are
// the same pointer and the vector is empty. Repeated codes stay repeated, so the size counts
// events rather than distinct keys.
std::vector<u16> codes(const Array& list) {
    return std::vector<u16>(array_at<u16>(list, 0), array_at<u16>(list, list.len));
}

TEST_F(Input, ASecondCreateKeepsWhatExists) {
    InputState* first = input_state;
    ASSERT_TRUE(input_state_create());
    EXPECT_EQ(input_state, first);
}

TEST_F(Input, OneFrameOfEventsLeavesItsMarks) {
    struct Case {
        const char* name;
        std::vector<std::vector<WindowEvent>> frames;  // events of each frame, edges cleared between
        u16 code;
        u8 flags;
        u8 updates;  // entries of the key edge list in the last frame
    } cases[] = {
        {"first press", {{key(ACTION_PRESS, 34)}}, 34, KEY_PRESSED | KEY_DOWN, 1},
        {"press and auto-repeat", {{key(ACTION_PRESS, 34), key(ACTION_REPEAT, 34)}}, 34,
         KEY_PRESSED | KEY_REPEATED | KEY_DOWN, 2},
        {"auto-repeat in a later frame", {{key(ACTION_PRESS, 34)}, {key(ACTION_REPEAT, 34), key(ACTION_REPEAT, 34)}}, 34,
         KEY_REPEATED | KEY_DOWN, 2},
        {"held over a frame", {{key(ACTION_PRESS, 17)}, {}}, 17, KEY_DOWN, 0},
        {"release", {{key(ACTION_PRESS, 17)}, {key(ACTION_RELEASE, 17)}}, 17, KEY_RELEASED, 1},
        {"click within one frame", {{button(ACTION_PRESS, CODE_MOUSE_LEFT, 1, 2), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 3, 4)}},
         CODE_MOUSE_LEFT, KEY_PRESSED | KEY_RELEASED, 2},
        {"click, next frame", {{button(ACTION_PRESS, CODE_MOUSE_LEFT, 1, 2), button(ACTION_RELEASE, CODE_MOUSE_LEFT, 3, 4)}, {}},
         CODE_MOUSE_LEFT, 0, 0},
        {"release and press again", {{key(ACTION_PRESS, 32)}, {key(ACTION_RELEASE, 32), key(ACTION_PRESS, 32)}}, 32,
         KEY_PRESSED | KEY_RELEASED | KEY_DOWN, 2},
        // Buttons have no auto-repeat: such an action is no press.
        {"button action 3", {{button(ACTION_REPEAT, CODE_MOUSE_RIGHT, 0, 0)}}, CODE_MOUSE_RIGHT, 0, 0},
    };
    // The table holds what is left after the last frame. For "held over a frame", the press sets
    // KEY_PRESSED and KEY_DOWN, the clear takes the press mark away and empties the list, and the
    // eventless second frame leaves KEY_DOWN with 0 entries.
    for (const Case& c : cases) {
        // All cases run inside one test, so the fixture's reset is called by hand. Without it the
        // code 34 left down by the first case would still be down when the next one presses it.
        SetUp();
        for (size_t f = 0; f < c.frames.size(); ++f) {
            // The clear runs between frames and not after the last one; otherwise the marks under
            // test would be gone before they are read.
            if (f > 0) input_clear_edges();
            for (const WindowEvent& e : c.frames[f]) input_record_event(&e);
        }
        const KeyRecord& r = input_state->keys[c.code];
        EXPECT_EQ(r.key_flags, c.flags) << c.name;
        // Both sides are widened to s64 so that they compare as one type and a failure prints the
        // expected count as a number, not as a character.
        EXPECT_EQ((s64)codes(key_edge_list).size(), (s64)c.updates) << c.name;
    }
}

TEST_F(Input, ButtonsKeepThePressPositionKeysKeepNone) {
    WindowEvent events[] = {button(ACTION_PRESS, CODE_MOUSE_MIDDLE, 100, -20), button(ACTION_RELEASE, CODE_MOUSE_MIDDLE, 140, 75),
                            key(ACTION_PRESS, KEY_ENTER), key(ACTION_RELEASE, KEY_ENTER)};
    for (const WindowEvent& e : events) input_record_event(&e);
    const KeyRecord& middle = input_state->keys[CODE_MOUSE_MIDDLE];
    EXPECT_EQ(middle.value_x, 100);
    EXPECT_EQ(middle.value_y, -20);
    const KeyRecord& enter = input_state->keys[KEY_ENTER];
    EXPECT_EQ(enter.value_x, 0);
    EXPECT_EQ(codes(key_edge_list), (std::vector<u16>{CODE_MOUSE_MIDDLE, CODE_MOUSE_MIDDLE, KEY_ENTER, KEY_ENTER}));
    EXPECT_TRUE(codes(axis_edge_list).empty());
}

// The modifiers held follow the modifier keys' own presses and releases, whatever else comes.
TEST_F(Input, ModifiersAreTheModifierKeysHeld) {
    struct Step {
        WindowEvent event;
        Modifiers held;  // afterwards
    } steps[] = {
        {key(ACTION_PRESS, KEY_CTRL), MODIFIER_CTRL},
        {key(ACTION_PRESS, KEY_C), MODIFIER_CTRL},
        {key(ACTION_PRESS, KEY_SHIFT), MODIFIER_CTRL | MODIFIER_SHIFT},
        {key(ACTION_REPEAT, KEY_SHIFT), MODIFIER_CTRL | MODIFIER_SHIFT},
        {key(ACTION_PRESS, KEY_ALT), MODIFIER_CTRL | MODIFIER_SHIFT | MODIFIER_ALT},
        {key(ACTION_RELEASE, KEY_CTRL), MODIFIER_SHIFT | MODIFIER_ALT},
        {button(ACTION_PRESS, CODE_MOUSE_LEFT, 1, 1), MODIFIER_SHIFT | MODIFIER_ALT},
        {key(ACTION_RELEASE, KEY_SHIFT), MODIFIER_ALT},
        {key(ACTION_RELEASE, KEY_ALT), MODIFIER_NONE},
    };
    EXPECT_EQ(input_modifiers(), MODIFIER_NONE);
    for (const Step& step : steps) {
        input_record_event(&step.event);
        EXPECT_EQ(input_modifiers(), step.held) << "after code " << step.event.key.code;
    }
}

// The second pointer event moves 10, 20 into the before fields and stores 15, 25 as the value.
// Each event adds its own entry to the axis list, even when the same axis changed earlier in the
// frame.
TEST_F(Input, AxesRecordTheValueAndTheOneBefore) {
    WindowEvent first[] = {pointer(10, 20), pointer(15, 25), wheel(-1)};
    for (const WindowEvent& e : first) input_record_event(&e);
    const KeyRecord& p = input_state->keys[CODE_POINTER];
    const KeyRecord& w = input_state->keys[CODE_WHEEL];
    EXPECT_EQ(p.key_flags, KEY_CHANGED);
    EXPECT_EQ(p.value_x, 15);
    EXPECT_EQ(p.value_y, 25);
    EXPECT_EQ(p.before_x, 10);
    EXPECT_EQ(p.before_y, 20);
    // The wheel has one direction, kept in value_y; value_x stays 0 although the event carried x
    // 40.
    EXPECT_EQ(w.value_x, 0);
    EXPECT_EQ(w.value_y, -1);
    EXPECT_EQ(codes(axis_edge_list), (std::vector<u16>{CODE_POINTER, CODE_POINTER, CODE_WHEEL}));
    EXPECT_TRUE(codes(key_edge_list).empty());

    input_clear_edges();
    EXPECT_EQ(p.key_flags, KEY_CHANGED);  // never cleared
    EXPECT_EQ(p.value_x, 15);             // a new frame keeps the values
    EXPECT_TRUE(codes(axis_edge_list).empty());

    // The value before is the last one recorded, even if that was in an earlier frame: 15 survives
    // the clear and becomes before_x.
    WindowEvent second = pointer(-3, 7);
    input_record_event(&second);
    EXPECT_EQ(p.before_x, 15);
    EXPECT_EQ(p.value_x, -3);
}

TEST_F(Input, EventsWithoutBookkeepingLeaveEverythingAlone) {
    u8 kinds[] = {EV_NONE, EV_TEXT, EV_MOVED, EV_RESIZED, EV_FOCUS, EV_DROP, EV_CLOSED, EV_DPI, 8, 12, 200};
    for (u8 kind : kinds) {
        WindowEvent e = {};
        e.kind = kind;
        e.key.code = KEY_A;  // whatever the payload holds is not a key for these kinds
        e.key.action = ACTION_PRESS;
        input_record_event(&e);
    }
    EXPECT_EQ(input_state->keys[KEY_A].key_flags, 0);
    EXPECT_TRUE(codes(key_edge_list).empty());
    EXPECT_TRUE(codes(axis_edge_list).empty());
}

// INPUT_CODE_COUNT is the first index past the table and 65535 the largest u16. The direct calls
// to input_key_down and input_key_up show that these functions refuse such codes themselves,
// without relying on input_record_event.
TEST_F(Input, CodesOutsideTheTableAreIgnored) {
    WindowEvent events[] = {key(ACTION_PRESS, INPUT_CODE_COUNT), key(ACTION_RELEASE, 65535),
                            button(ACTION_PRESS, 600, 1, 1)};
    for (const WindowEvent& e : events) input_record_event(&e);
    input_key_down(INPUT_CODE_COUNT + 1, 0, 0);
    input_key_up(40000, 0, 0);
    EXPECT_TRUE(codes(key_edge_list).empty());
    // The last code of the table is a record like any other.
    input_key_down(INPUT_CODE_COUNT - 1, 5, 6);
    EXPECT_EQ(input_state->keys[INPUT_CODE_COUNT - 1].key_flags, KEY_PRESSED | KEY_DOWN);
}

// Codes 0 to 255 are each pressed once, and the last 44 turns press codes 0 to 43 again without a
// release. Those second presses still add entries, which is why the key list reaches 300 and not
// 256.
TEST_F(Input, ABusyFrameGrowsTheListsAndClearsThemAll) {
    for (int i = 0; i < 300; ++i) {
        WindowEvent move = pointer(i, i);
        input_record_event(&move);
        input_key_down((u16)(i % 256), 0, 0);
    }
    EXPECT_EQ(axis_edge_list.len, 300);
    EXPECT_EQ(key_edge_list.len, 300);
    input_clear_edges();
    // With no release in the frame every key stays down, and the clear must take the other marks
    // from all 256 records, not just from the last few entries.
    for (u16 code = 0; code < 256; ++code) ASSERT_EQ(input_state->keys[code].key_flags, KEY_DOWN) << code;
    EXPECT_EQ(input_state->keys[CODE_POINTER].value_x, 299);
    EXPECT_EQ(key_edge_list.len, 0);
    EXPECT_EQ(axis_edge_list.len, 0);
}

}  // namespace
