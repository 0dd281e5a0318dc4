// Dropping files: the text/uri-list reading on its own (what is a local file, what is refused)
// and whole XDND conversations with a small drag source on the peer connection.
#include "x11_fixture.h"
#include <X11/Xatom.h>
#include "foundation/arena.h"

static std::vector<std::string> parse(const std::string& text, const char* host = "here") {
    u32 count = 0;
    char* list = x11_uri_list_to_drop_list(text.data(), (s64)text.size(), host, &count);
    std::vector<std::string> out;
    const char* at = list;
    for (u32 i = 0; i < count; ++i) {
        Str entry = drop_list_entry(at);
        out.emplace_back(entry.data, (size_t)entry.len);
        at += entry.len + 1;
    }
    // After the last entry, at stands on the byte behind that entry's NUL. A null list has no byte
    // to look at, so the check is skipped for it.
    if (list) {
        EXPECT_EQ(*at, 0) << "the list ends with one more NUL";
    }
    mem_free(list);
    return out;
}

TEST(X11UriList, LocalFileUrisBecomePaths) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        // A std::string rather than a C string, because one case carries a NUL inside: its length
        // of 25 is 13 bytes for the first line and 12 for the second, CRLFs included.
        std::string text;
        V paths;
    };
    const Case cases[] = {
        {"one URI, CRLF", "file:///tmp/a.png\r\n", V{"/tmp/a.png"}},
        {"no line end, LF lines", "file:///a\nfile:///b", V{"/a", "/b"}},
        {"percent escapes, both cases", "file:///tmp/a%20b%2c%C3%A9.png", V{"/tmp/a b,\xC3\xA9.png"}},
        {"localhost and this host", "file://localhost/x\r\nfile://here/y\r\n", V{"/x", "/y"}},
        {"another host is not local", "file://elsewhere/x\r\nfile:///z\r\n", V{"/z"}},
        {"scheme in capitals, short form", "FILE:///x\r\nfile:/y\r\n", V{"/x", "/y"}},
        {"comments and blank lines", "# from a file manager\r\n\r\nfile:///c\r\n\r\n", V{"/c"}},
        {"other schemes", "http://host/a.png\r\nsmb://s/b\r\nfile:///d\r\n", V{"/d"}},
        {"broken escapes", "file:///a%2\r\nfile:///b%zz\r\nfile:///c%\r\nfile:///ok\r\n", V{"/ok"}},
        {"an escaped NUL would cut the path", "file:///a%00b\r\nfile:///ok\r\n", V{"/ok"}},
        {"a raw NUL in the line", std::string("file:///a\0b\r\nfile:///ok\r\n", 25), V{"/ok"}},
        {"relative path", "file:relative\r\nfile://\r\n", V{}},
        {"nothing usable", "http://x/y\r\n", V{}},
        {"empty", "", V{}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.paths) << c.what;
}

TEST(X11UriList, OverlongPathIsKeptAsAnEmptyEntry) {
    std::string long_path = "/" + std::string(DROP_PATH_MAX + 10, 'x');
    // A refused line leaves no entry, but a path that is too long still takes a place in the
    // count. That is why parse goes by count: a reader stopping at the first empty string would
    // never reach /b.
    EXPECT_EQ(parse("file://" + long_path + "\r\nfile:///b\r\n"), (std::vector<std::string>{"", "/b"}));
}

// A drag source on the peer connection that offers a list of types and, when asked for
// text/uri-list, the given bytes.
struct DragSource {
    Window window = 0;
    Atom uri_list, aware_status, finished, selection, action_copy;
    // Nothing sets these flags back to false, so each conversation needs a DragSource of its own.
    bool status_seen = false, status_accepted = false;
    long status_action = 0;
    bool finished_seen = false, finished_accepted = false;
    long finished_action = 0;

    DragSource() {
        Display* d = peer();
        window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
        uri_list = XInternAtom(d, "text/uri-list", False);
        aware_status = XInternAtom(d, "XdndStatus", False);
        finished = XInternAtom(d, "XdndFinished", False);
        selection = XInternAtom(d, "XdndSelection", False);
        action_copy = XInternAtom(d, "XdndActionCopy", False);
        // Owning the selection brings the target's SelectionRequest to this connection, where
        // serve answers it. A DragSource made later takes the ownership over.
        XSetSelectionOwner(d, selection, window, CurrentTime);
    }
    ~DragSource() { XDestroyWindow(peer(), window); }

    // The first long of each message names the source window, by which the target can tell one
    // drag from another; l1 to l4 depend on the message type.
    void send(Window target, const char* type, long l1, long l2, long l3, long l4, Window from = 0) {
        XClientMessageEvent m = {};
        m.type = ClientMessage;
        m.window = target;
        m.message_type = XInternAtom(peer(), type, False);
        m.format = 32;
        m.data.l[0] = (long)(from ? from : window);
        m.data.l[1] = l1;
        m.data.l[2] = l2;
        m.data.l[3] = l3;
        m.data.l[4] = l4;
        // With an empty event mask the server delivers the event to the client that created the
        // target window, whatever events that client selected.
        XSendEvent(peer(), target, False, NoEventMask, (XEvent*)&m);
        XFlush(peer());
    }

    // Answers what the target asked of the source so far.
    void serve(const std::string& uri_bytes) {
        Display* d = peer();
        // XPending does not block, so serve returns once the queue is empty and can be called
        // again and again from a pumping condition. The events are not sorted by window: with two
        // sources on the connection, the first to serve takes the replies for both.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == aware_status) {
                status_seen = true;
                // Only bit 0 says whether the drop is accepted; the other bits are masked off.
                status_accepted = e.xclient.data.l[1] & 1;
                status_action = e.xclient.data.l[4];
            } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                finished_seen = true;
                finished_accepted = e.xclient.data.l[1] & 1;
                finished_action = e.xclient.data.l[2];
            } else if (e.type == SelectionRequest) {
                XSelectionRequestEvent& q = e.xselectionrequest;
                XSelectionEvent reply = {};
                reply.type = SelectionNotify;
                reply.requestor = q.requestor;
                reply.selection = q.selection;
                reply.target = q.target;
                reply.time = q.time;
                // None tells the requestor that the conversion was refused. It stays so for any
                // target other than text/uri-list.
                reply.property = None;
                if (q.target == uri_list) {
                    // The bytes must be on the requestor's property before the notify below goes
                    // out, since the requestor may read them as soon as it hears of it.
                    XChangeProperty(d, q.requestor, q.property, uri_list, 8, PropModeReplace,
                                    (const unsigned char*)uri_bytes.data(), (int)uri_bytes.size());
                    reply.property = q.property;
                }
                XSendEvent(d, q.requestor, False, NoEventMask, (XEvent*)&reply);
                XFlush(d);
            }
        }
    }
};

// Holds copies, because the DragSource they come from is destroyed when drag_and_drop returns.
struct DropResult {
    bool status_accepted = false, finished_seen = false, finished_accepted = false;
    long status_action = 0, finished_action = 0;
    std::vector<Recorded> drops;
};

// Enter with types (up to three in the message, more through XdndTypeList), one position at
// screen (x, y), the drop; then waits for the source to hear that the drop finished.
static DropResult drag_and_drop(Window target, const std::vector<const char*>& types, const std::string& bytes,
                                int x = 150, int y = 170) {
    DragSource source;
    Display* d = peer();
    long l[3] = {0, 0, 0};
    // The protocol version, 5, sits in the top byte. Bit 0 is added below when the types are in
    // the list property, giving 0x05000001.
    long flags = 5L << 24;
    if (types.size() > 3) {
        // Xlib takes format 32 data as an array of longs, and Atom is an unsigned long, so the
        // vector's storage can be handed over as it is.
        std::vector<Atom> atoms;
        for (const char* t : types) atoms.push_back(XInternAtom(d, t, False));
        XChangeProperty(d, source.window, XInternAtom(d, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                        (const unsigned char*)atoms.data(), (int)atoms.size());
        flags |= 1;
    } else {
        for (size_t i = 0; i < types.size(); ++i) l[i] = (long)XInternAtom(d, types[i], False);
    }
    source.send(target, "XdndEnter", flags, l[0], l[1], l[2]);
    // The point is packed with x in the high 16 bits and y in the low: 150 and 170 give 150 *
    // 65536 + 170 = 9830570.
    source.send(target, "XdndPosition", 0, (long)x << 16 | y, CurrentTime, (long)source.action_copy);
    // The condition itself plays the source's part, so both ends of the conversation advance in
    // one loop. If no status comes, the drop is still sent and the flags stay false for the test
    // to see.
    pump_until([&] {
        source.serve(bytes);
        return source.status_seen;
    });
    source.send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    // Serving has to go on here, as the target may ask for the data only after the drop, and
    // finishes once it has it.
    pump_until([&] {
        source.serve(bytes);
        return source.finished_seen;
    });
    DropResult r;
    r.status_accepted = source.status_accepted;
    r.status_action = source.status_action;
    r.finished_seen = source.finished_seen;
    r.finished_accepted = source.finished_accepted;
    r.finished_action = source.finished_action;
    // Takes the drops from the shared record, so a test that drags more than once must clear it in
    // between.
    r.drops = events_of(EV_DROP);
    return r;
}

TEST_F(X11WindowTest, DropOfFilesDeliversTheirPathsAndTheClientPoint) {
    DropResult r = drag_and_drop(window, {"text/plain", "text/uri-list"},
                                 "file:///tmp/a%20b.png\r\nhttp://example.invalid/x.png\r\nfile:///tmp/c.png\r\n");
    EXPECT_TRUE(r.status_accepted);
    EXPECT_EQ(r.status_action, (long)XInternAtom(peer(), "XdndActionCopy", False));
    EXPECT_TRUE(r.finished_accepted);
    EXPECT_EQ(r.finished_action, r.status_action);
    ASSERT_EQ(r.drops.size(), 1u);
    // Three URIs were sent; the http one is left out without spoiling the drop.
    EXPECT_EQ(r.drops[0].event.drop.count, 2u);
    EXPECT_EQ(r.drops[0].paths, (std::vector<std::string>{"/tmp/a b.png", "/tmp/c.png"}));
    EXPECT_EQ(r.drops[0].event.drop.x, 50);  // screen (150, 170) less the client origin (100, 100)
    EXPECT_EQ(r.drops[0].event.drop.y, 70);
}

TEST_F(X11WindowTest, TypesBeyondThreeAreReadFromTheTypeList) {
    // With four types the message's own slots stay zero, so text/uri-list can be found only
    // through the property.
    DropResult r = drag_and_drop(window, {"text/plain", "TEXT", "STRING", "text/uri-list"}, "file:///x.png\r\n");
    EXPECT_TRUE(r.status_accepted);
    ASSERT_EQ(r.drops.size(), 1u);
    EXPECT_EQ(r.drops[0].paths, std::vector<std::string>{"/x.png"});
}

TEST_F(X11WindowTest, DropsWithoutLocalFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<const char*> types;
        std::string bytes;
        // The status answers the offered types, before the data is read. Remote URIs are therefore
        // accepted at first and refused only in the finished message.
        bool status_accepted;
    };
    const Case cases[] = {
        {"no uri list offered", {"text/plain"}, "file:///x.png\r\n", false},
        {"only remote URIs", {"text/uri-list"}, "https://example.invalid/a.png\r\n", true},
    };
    for (const Case& c : cases) {
        recorded.clear();
        DropResult r = drag_and_drop(window, c.types, c.bytes);
        EXPECT_EQ(r.status_accepted, c.status_accepted) << c.what;
        // A refused drop must still be answered, or the source would go on waiting.
        EXPECT_TRUE(r.finished_seen) << c.what;
        EXPECT_FALSE(r.finished_accepted) << c.what;
        EXPECT_TRUE(r.drops.empty()) << c.what;
    }
}

TEST_F(X11WindowTest, MessagesFromAWindowThatDidNotEnterAreIgnored) {
    DragSource source;
    DragSource stranger;
    // Opens a real conversation first, so that the stranger's messages are turned down for their
    // sender and not for want of an enter.
    source.send(window, "XdndEnter", 5L << 24, (long)source.uri_list, 0, 0);
    stranger.send(window, "XdndPosition", 0, 150L << 16 | 170, CurrentTime, (long)stranger.action_copy);
    stranger.send(window, "XdndDrop", 0, CurrentTime, 0, 0);
    // No reply is expected, so there is no condition to wait for; the events are left to run out
    // before the flags are checked.
    pump_settle();
    stranger.serve("file:///x\r\n");
    source.serve("file:///x\r\n");
    EXPECT_FALSE(stranger.status_seen);
    EXPECT_FALSE(stranger.finished_seen);
    EXPECT_TRUE(events_of(EV_DROP).empty());
}
