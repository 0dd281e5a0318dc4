// Input through the real server: keys sent with XTest arrive as the keys the bindings name,
// held keys as repeats, typed characters as text; the pointer with its crossings,
// the three buttons and the wheel; double-clicks from the events' own times and positions.
#include "x11_fixture.h"
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class X11InputTest : public X11WindowTest {
protected:
    void SetUp() override {
        X11WindowTest::SetUp();
        // The pointer starts outside the window (100..420 x 100..340), the keyboard on it.
        XTestFakeMotionEvent(peer(), 0, 20, 20, CurrentTime);
        XSetInputFocus(peer(), window, RevertToParent, CurrentTime);
        pump_settle();
        recorded.clear();
    }
    void key(KeySym symbol, bool press) {
        XTestFakeKeyEvent(peer(), XKeysymToKeycode(peer(), symbol), press, CurrentTime);
    }
    void tap(KeySym symbol) {
        key(symbol, true);
        key(symbol, false);
    }
    // Pumps until the release of key has arrived.
    bool await_release(Key key) {
        return pump_until([key] {
            for (const Recorded& r : recorded)
                if (r.event.kind == EV_KEY && r.event.key.code == key && r.event.key.action == ACTION_RELEASE) return true;
            return false;
        });
    }
};

TEST_F(X11InputTest, KeysArriveAsTheirKeys) {
    struct Case {
        KeySym symbol;
        Key key;
    };
    const Case cases[] = {
        {XK_Return, KEY_ENTER},      {XK_space, KEY_SPACE},         {XK_Prior, KEY_PAGE_UP},
        {XK_Next, KEY_PAGE_DOWN},    {XK_Left, KEY_ARROW_LEFT},     {XK_Up, KEY_ARROW_UP},
        {XK_Right, KEY_ARROW_RIGHT}, {XK_Down, KEY_ARROW_DOWN},     {XK_Control_L, KEY_CTRL},
        {XK_Control_R, KEY_CTRL},    {XK_KP_Add, KEY_PAD_PLUS},     {XK_KP_Subtract, KEY_PAD_MINUS},
        {XK_equal, KEY_PLUS},        {XK_minus, KEY_MINUS},         {XK_a, KEY_A},
        {XK_z, KEY_Z},               {XK_0, KEY_0},                 {XK_9, KEY_9},
        {XK_F5, KEY_F5},             {XK_Escape, KEY_ESCAPE},       {XK_BackSpace, KEY_BACKSPACE},
        {XK_Delete, KEY_DELETE},     {XK_Home, KEY_HOME},           {XK_Shift_L, KEY_SHIFT},
    };
    for (const Case& c : cases) {
        recorded.clear();
        ASSERT_NE(XKeysymToKeycode(peer(), c.symbol), 0) << "the server's keymap lacks " << XKeysymToString(c.symbol);
        tap(c.symbol);
        ASSERT_TRUE(await_release(c.key)) << XKeysymToString(c.symbol);
        std::vector<Recorded> keys = events_of(EV_KEY);
        ASSERT_EQ(keys.size(), 2u) << XKeysymToString(c.symbol);
        EXPECT_EQ(keys[0].event.key.action, ACTION_PRESS) << XKeysymToString(c.symbol);
        EXPECT_EQ(keys[0].event.key.code, c.key) << XKeysymToString(c.symbol);
        EXPECT_EQ(keys[0].event.window, app);
    }
}

// The server's own auto-repeat, with detectable repeat asked for: presses without releases
// between them, the first a press and the others repeats.
TEST_F(X11InputTest, HeldKeyRepeatsAsAction3) {
    key(XK_Next, true);
    ASSERT_TRUE(pump_until([] {
        int presses = 0;
        for (const Recorded& r : events_of(EV_KEY)) presses += r.event.key.action != ACTION_RELEASE;
        return presses >= 3;
    })) << "the server repeats a held key";
    key(XK_Next, false);
    ASSERT_TRUE(await_release(KEY_PAGE_DOWN));
    std::vector<Recorded> keys = events_of(EV_KEY);
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys.front().event.key.action, ACTION_PRESS);
    for (size_t i = 1; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i].event.key.action, ACTION_REPEAT) << "event " << i;
    EXPECT_EQ(keys.back().event.key.action, ACTION_RELEASE);
    EXPECT_TRUE(x11_state.detectable_repeat);
}

TEST_F(X11InputTest, TypedCharactersBecomeText) {
    tap(XK_a);
    key(XK_Shift_L, true);
    tap(XK_b);
    key(XK_Shift_L, false);
    tap(XK_Return);
    tap(XK_BackSpace);
    key(XK_Alt_L, true);
    tap(XK_c);
    key(XK_Alt_L, false);
    tap(XK_1);
    ASSERT_TRUE(await_release(KEY_1));
    std::vector<u32> text;
    for (const Recorded& r : events_of(EV_TEXT)) text.push_back(r.event.text.character);
    // Return types a line feed; backspace and Alt+C type nothing (their key events still came).
    EXPECT_EQ(text, (std::vector<u32>{'a', 'B', 10, '1'}));
}

TEST_F(X11InputTest, PointerCrossingsButtonsAndWheel) {
    XTestFakeMotionEvent(peer(), 0, 110, 120, CurrentTime);
    ASSERT_TRUE(pump_until([] { return !events_of(EV_POINTER).empty(); }));
    XTestFakeMotionEvent(peer(), 0, 150, 160, CurrentTime);
    struct Press {
        unsigned button;
        u8 kind;
        u16 code;
        s32 direction;
    };
    const Press presses[] = {
        {1, EV_BUTTON, CODE_MOUSE_LEFT, 0},
        {2, EV_BUTTON, CODE_MOUSE_MIDDLE, 0},
        {3, EV_BUTTON, CODE_MOUSE_RIGHT, 0},
        {4, EV_WHEEL, 0, 1},
        {5, EV_WHEEL, 0, -1},
    };
    for (const Press& p : presses) {
        XTestFakeButtonEvent(peer(), p.button, True, CurrentTime);
        XTestFakeButtonEvent(peer(), p.button, False, CurrentTime);
    }
    XTestFakeMotionEvent(peer(), 0, 600, 600, CurrentTime);
    ASSERT_TRUE(pump_until([] {
        for (const Recorded& r : recorded)
            if (r.event.kind == EV_POINTER && (r.event.pointer.crossing & CROSSING_LEFT)) return true;
        return false;
    }));

    std::vector<Recorded> pointer = events_of(EV_POINTER);
    ASSERT_GE(pointer.size(), 3u);
    EXPECT_EQ(pointer.front().event.pointer.crossing, CROSSING_ENTERED);
    EXPECT_EQ(pointer.front().event.pointer.x, 110);
    EXPECT_EQ(pointer.front().event.pointer.y, 120);
    bool moved_inside = false;
    for (size_t i = 1; i + 1 < pointer.size(); ++i) {
        EXPECT_EQ(pointer[i].event.pointer.crossing, 0) << "event " << i;
        moved_inside |= pointer[i].event.pointer.x == 150 && pointer[i].event.pointer.y == 160;
    }
    EXPECT_TRUE(moved_inside);
    EXPECT_EQ(pointer.back().event.pointer.crossing, CROSSING_LEFT);
    EXPECT_EQ(pointer.back().event.pointer.x, 600);
    EXPECT_EQ(app->flags & WIN_POINTER_INSIDE, 0u);

    // Each button: press then release at the pointer's screen position; each wheel notch one
    // event and nothing for its release.
    std::vector<Recorded> rest;
    for (const Recorded& r : recorded)
        if (r.event.kind == EV_BUTTON || r.event.kind == EV_WHEEL) rest.push_back(r);
    ASSERT_EQ(rest.size(), 8u);
    size_t at = 0;
    for (const Press& p : presses) {
        int times = p.kind == EV_BUTTON ? 2 : 1;
        for (int t = 0; t < times; ++t, ++at) {
            const WindowEvent& e = rest[at].event;
            EXPECT_EQ(e.kind, p.kind) << "button " << p.button;
            if (p.kind == EV_BUTTON) {
                EXPECT_EQ(e.button.code, p.code);
                EXPECT_EQ(e.button.action, t == 0 ? ACTION_PRESS : ACTION_RELEASE);
                EXPECT_EQ(e.button.x, 150);
                EXPECT_EQ(e.button.y, 160);
            } else {
                EXPECT_EQ(e.wheel.direction, p.direction);
                EXPECT_EQ(e.wheel.x, 150);
            }
        }
    }
}

// Presses sent with chosen server times, so that the rule is checked without depending on how
// fast the test runs.
TEST_F(X11InputTest, DoubleClicksFollowTheEventsTimesAndPositions) {
    struct Click {
        unsigned button;
        Time time;
        int x, y;  // client coordinates
        bool double_click;
    };
    const Click clicks[] = {
        {1, 100000, 50, 50, false},
        {1, 100200, 52, 51, true},    // 200 ms and 2 pixels later
        {1, 100400, 52, 51, false},   // a third press starts afresh
        {1, 100500, 62, 51, false},   // 10 pixels away
        {1, 101500, 62, 51, false},   // a second later
        {3, 101600, 62, 51, false},   // another button has its own memory
        {3, 101700, 62, 51, true},
    };
    for (const Click& c : clicks) {
        XButtonEvent e = {};
        e.type = ButtonPress;
        e.window = window;
        e.root = DefaultRootWindow(peer());
        e.time = c.time;
        e.x = c.x;
        e.y = c.y;
        e.x_root = 100 + c.x;
        e.y_root = 100 + c.y;
        e.button = c.button;
        e.same_screen = True;
        XSendEvent(peer(), window, False, ButtonPressMask, (XEvent*)&e);
    }
    ASSERT_TRUE(pump_until([&] { return events_of(EV_BUTTON).size() == std::size(clicks); }));
    std::vector<Recorded> presses = events_of(EV_BUTTON);
    for (size_t i = 0; i < std::size(clicks); ++i) {
        EXPECT_EQ((presses[i].event.button.button_flags & BUTTON_DOUBLE_CLICK) != 0, clicks[i].double_click)
            << "click " << i;
        EXPECT_EQ(presses[i].event.button.x, 100 + clicks[i].x);
    }
}
