// A tiny X11 window for testing the e2e driver on its own: known pixels, every input event
// and drop written to standard output one line each, an XDND v5 target, WM_DELETE_WINDOW.
//   e2e_probe_window TITLE
// Test tool only; it shares no code with the viewer.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>

namespace {

// Shows a window with a fixed picture and turns the input, resize and drag events that reach it
// into lines on standard output. main sets the window up, then handles one event at a time until a
// close request ends it. A drop spans several events: the enter message names the source, position
// messages are answered, the drop message requests the data, and SelectionNotify prints it and
// reports back. The held keys, the drag source and the announced flag carry state from one event
// to the next.
constexpr int WIDTH = 240, HEIGHT = 160;

// Quadrants red, green, blue, white, and one marker pixel at (10, 10).
unsigned long probe_pixel(int x, int y) {
    // Tested first, because (10, 10) also lies in the red quadrant.
    if (x == 10 && y == 10) return 0x123456;
    if (y < HEIGHT / 2) return x < WIDTH / 2 ? 0xFF0000 : 0x00FF00;
    return x < WIDTH / 2 ? 0x0000FF : 0xFFFFFF;
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    // Output to a pipe is buffered in blocks; without the flush a reader waiting for a line would
    // not see it in time.
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "probe";
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    int screen = DefaultScreen(d);
    Window root = RootWindow(d, screen);
    Window w = XCreateSimpleWindow(d, root, 100, 100, WIDTH, HEIGHT, 0, 0, 0x888888);
    auto atom = [&](const char* name) { return XInternAtom(d, name, False); };

    XStoreName(d, w, title);
    XChangeProperty(d, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    Atom delete_window = atom("WM_DELETE_WINDOW");
    // With this protocol registered, a close request arrives as a ClientMessage instead of the
    // connection being cut.
    XSetWMProtocols(d, w, &delete_window, 1);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
    long xdnd_version = 5;
    XChangeProperty(d, w, atom("XdndAware"), XA_ATOM, 32, PropModeReplace, (const unsigned char*)&xdnd_version, 1);
    // Chosen before the window is mapped, so the first Expose, which leads to "ready", is not
    // missed.
    XSelectInput(d, w,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     StructureNotifyMask | ExposureMask);
    Bool detectable = False;
    // A held key then sends repeated presses without releases between them, which is what lets the
    // down set tell a repeat from a new press.
    XkbSetDetectableAutoRepeat(d, True, &detectable);
    XMapWindow(d, w);

    // The buffer holds four bytes per pixel; the last 0 lets Xlib work out the row length itself.
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap, 0,
                                 (char*)malloc((size_t)WIDTH * HEIGHT * 4), WIDTH, HEIGHT, 32, 0);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) XPutPixel(image, x, y, probe_pixel(x, y));
    GC gc = XCreateGC(d, w, 0, nullptr);

    std::set<unsigned> down;
    Window drag_source = 0;
    Atom drop_property = atom("PROBE_DROP");
    bool announced = false;
    auto reply = [&](const char* kind, long l1, long l4) {
        XEvent r = {};
        r.xclient.type = ClientMessage;
        r.xclient.window = drag_source;
        r.xclient.message_type = atom(kind);
        r.xclient.format = 32;
        r.xclient.data.l[0] = (long)w;
        r.xclient.data.l[1] = l1;
        // The fifth letter tells XdndFinished from XdndStatus. Finished carries the action here,
        // while Status has it in l[4] and leaves this slot 0.
        r.xclient.data.l[2] = kind[4] == 'F' ? (long)atom("XdndActionCopy") : 0;
        r.xclient.data.l[4] = l4;
        XSendEvent(d, drag_source, False, NoEventMask, &r);
        XFlush(d);
    };
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
        case Expose:
            // Any Expose redraws the whole picture, but only the first one prints "ready", after
            // the pixels have been sent.
            XPutImage(d, w, gc, image, 0, 0, 0, 0, WIDTH, HEIGHT);
            XFlush(d);
            if (!announced) say("ready");
            announced = true;
            break;
        case KeyPress: {
            // Index 0 is the key without modifiers, so Shift+A is still reported as "a".
            const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
            // Looked up before the keycode is inserted, or a first press would already count as a
            // repeat.
            say("key %s %s", down.count(e.xkey.keycode) ? "repeat" : "press", name ? name : "?");
            down.insert(e.xkey.keycode);
            break;
        }
        case KeyRelease: {
            const char* name = XKeysymToString(XLookupKeysym(&e.xkey, 0));
            say("key release %s", name ? name : "?");
            down.erase(e.xkey.keycode);
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            say("button %s %u %d %d", e.type == ButtonPress ? "press" : "release", e.xbutton.button, e.xbutton.x,
                e.xbutton.y);
            break;
        case MotionNotify:
            say("motion %d %d", e.xmotion.x, e.xmotion.y);
            break;
        case ConfigureNotify:
            say("configure %d %d %d %d", e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height);
            break;
        case ClientMessage: {
            Atom type = e.xclient.message_type;
            // The same message type serves other protocols too, so the first data item must match
            // as well.
            if (type == atom("WM_PROTOCOLS") && (Atom)e.xclient.data.l[0] == delete_window) {
                say("close");
                XCloseDisplay(d);
                return 0;
            }
            if (type == atom("XdndEnter")) {
                drag_source = (Window)e.xclient.data.l[0];
                // The source's protocol version sits in the top byte: 0x05000001 prints 5.
                say("xdnd enter version %ld", (e.xclient.data.l[1] >> 24) & 0xFF);
            } else if (type == atom("XdndPosition")) {
                long p = e.xclient.data.l[2];
                // Both root coordinates share one value, x in the upper 16 bits: 0x00960078 prints
                // 150 120.
                say("xdnd position %ld %ld", (p >> 16) & 0xFFFF, p & 0xFFFF);
                reply("XdndStatus", 1, (long)atom("XdndActionCopy"));
            } else if (type == atom("XdndDrop")) {
                // Only asks for the data, with the drop's own timestamp. It arrives later as
                // SelectionNotify, so XdndFinished is sent from there.
                XConvertSelection(d, atom("XdndSelection"), atom("text/uri-list"), drop_property, w,
                                  (Time)e.xclient.data.l[2]);
                XFlush(d);
            }
            break;
        }
        case SelectionNotify: {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // A property of None means the source could not supply the list. The read takes up to
            // 65536 units of four bytes and deletes the property afterwards.
            if (e.xselection.property != None &&
                XGetWindowProperty(d, w, drop_property, 0, 65536, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data) {
                // Prints exactly count bytes. Line breaks inside the list are kept, so several
                // files give several lines.
                say("drop %.*s", (int)count, (const char*)data);
                XFree(data);
                reply("XdndFinished", 1, 0);
            } else {
                say("drop refused");
                reply("XdndFinished", 0, 0);
            }
            break;
        }
        default:
            break;
        }
    }
}
