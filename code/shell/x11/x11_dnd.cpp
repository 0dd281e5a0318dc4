// The XDND (version 5) drop target: accepts drags that offer text/uri-list, asks for the list
// on the drop, turns its local file: URIs into the drop path list and hands it to the handler as
// EV_DROP. Main thread only. Everything the source sends is checked against what this side
// knows: the source window, the sizes the server reports, every byte of every URI.
#include <unistd.h>
#include "foundation/arena.h"
#include "foundation/os.h"
#include "shell/window_backend.h"
#include "shell/x11/x11_state.h"

#include <X11/Xatom.h>

constexpr u32 XDND_VERSION = 5;
// The most that is read of a dropped list, and of the source's type list.
constexpr long DROP_LIMIT_LONGS = 1 << 20;  // 4 MiB
constexpr long TYPE_LIST_LIMIT = 256;

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static bool starts_with_folded(const char* s, s64 len, const char* prefix) {
    s64 n = (s64)strlen(prefix);
    if (len < n) return false;
    for (s64 i = 0; i < n; ++i)
        if ((s[i] | 0x20) != (prefix[i] | 0x20)) return false;
    return true;
}

// The local path of one file: URI decoded into out (room for len bytes); its length, or -1
// when the line is not a usable local file URI: another scheme, another host, a broken or NUL
// escape, or no absolute path.
static s64 decode_file_uri(const char* uri, s64 len, const char* host, char* out) {
    if (!starts_with_folded(uri, len, "file:")) return -1;
    const char* p = uri + 5;
    s64 rest = len - 5;
    if (rest >= 2 && p[0] == '/' && p[1] == '/') {
        // An authority: empty, "localhost" or this machine's name.
        p += 2;
        rest -= 2;
        s64 end = 0;
        while (end < rest && p[end] != '/') ++end;
        bool local = end == 0 || (end == 9 && starts_with_folded(p, end, "localhost")) ||
                     (host && *host && (s64)strlen(host) == end && memcmp(p, host, (size_t)end) == 0);
        if (!local) return -1;
        p += end;
        rest -= end;
    }
    if (rest < 1 || p[0] != '/') return -1;
    s64 n = 0;
    for (s64 i = 0; i < rest; ++i) {
        char c = p[i];
        if (c == '%') {
            if (i + 2 >= rest) return -1;
            int hi = hex_value(p[i + 1]), lo = hex_value(p[i + 2]);
            if (hi < 0 || lo < 0) return -1;
            c = (char)(hi * 16 + lo);
            if (c == 0) return -1;
            i += 2;
        } else if (c == 0) {
            return -1;
        }
        out[n++] = c;
    }
    return n;
}

char* x11_uri_list_to_drop_list(const char* data, s64 len, const char* host, u32* count) {
    *count = 0;
    if (!data || len <= 0) return nullptr;
    s64 lines = 1;
    for (s64 i = 0; i < len; ++i)
        if (data[i] == '\n') ++lines;
    Allocator* a = thread_allocator();
    char* decoded = (char*)a->alloc(a->user, (u64)len);
    Str* paths = (Str*)a->alloc(a->user, (u64)lines * sizeof(Str));
    char* list = nullptr;
    if (decoded && paths) {
        u32 n = 0;
        s64 used = 0;
        for (s64 start = 0; start < len;) {
            s64 end = start;
            while (end < len && data[end] != '\n' && data[end] != '\r') ++end;
            const char* line = data + start;
            s64 line_len = end - start;
            // Comment lines start with '#'; blank lines separate nothing.
            if (line_len > 0 && line[0] != '#') {
                s64 got = decode_file_uri(line, line_len, host, decoded + used);
                if (got > 0 && n < UINT32_MAX) {
                    paths[n++] = Str{got, decoded + used};
                    used += got;
                }
            }
            start = end;
            while (start < len && (data[start] == '\n' || data[start] == '\r')) ++start;
        }
        if (n) {
            list = drop_list_build(paths, n, os_backslash_separates);
            if (list) *count = n;
        }
    }
    if (decoded) a->free(a->user, decoded);
    if (paths) a->free(a->user, paths);
    return list;
}

static void send_to_source(Atom type, long l1, long l2, long l3, long l4) {
    X11State& s = x11_state;
    XClientMessageEvent m = {};
    m.type = ClientMessage;
    m.display = s.display;
    m.window = s.drop.source;
    m.message_type = type;
    m.format = 32;
    m.data.l[0] = (long)s.window;
    m.data.l[1] = l1;
    m.data.l[2] = l2;
    m.data.l[3] = l3;
    m.data.l[4] = l4;
    XSendEvent(s.display, s.drop.source, False, NoEventMask, (XEvent*)&m);
    XFlush(s.display);
}

static void finish_drop(bool accepted) {
    X11State& s = x11_state;
    if (s.drop.version >= 2)
        send_to_source(s.xdnd_finished, accepted ? 1 : 0, accepted ? (long)s.xdnd_action_copy : 0, 0, 0);
    s.drop = X11Drop{};
}

// Whether the source offers text/uri-list: in the message for up to three types, in its
// XdndTypeList property for more.
static bool source_offers_uri_list(const XClientMessageEvent* e) {
    X11State& s = x11_state;
    if (!(e->data.l[1] & 1)) {
        for (int i = 2; i < 5; ++i)
            if ((Atom)e->data.l[i] == s.text_uri_list) return true;
        return false;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(s.display, (Window)e->data.l[0], s.xdnd_type_list, 0, TYPE_LIST_LIMIT, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        const Atom* atoms = (const Atom*)data;
        for (unsigned long i = 0; i < count; ++i)
            if (atoms[i] == s.text_uri_list) found = true;
    }
    if (data) XFree(data);
    return found;
}

bool x11_dnd_client_message(const XClientMessageEvent* e) {
    X11State& s = x11_state;
    if (e->format != 32) return false;
    Window source = (Window)e->data.l[0];
    Atom type = e->message_type;
    if (type == s.xdnd_enter) {
        u32 version = (u32)((unsigned long)e->data.l[1] >> 24);
        s.drop = X11Drop{};
        if (version < 2 || !source) return true;
        s.drop.source = source;
        s.drop.version = version < XDND_VERSION ? version : XDND_VERSION;
        s.drop.uri_offered = source_offers_uri_list(e);
        return true;
    }
    if (type != s.xdnd_position && type != s.xdnd_leave && type != s.xdnd_drop) return false;
    // Messages of a drag this side did not see start belong to nobody.
    if (!s.drop.source || source != s.drop.source) return true;
    if (type == s.xdnd_leave) {
        s.drop = X11Drop{};
    } else if (type == s.xdnd_position) {
        unsigned long where = (unsigned long)e->data.l[2];
        s.drop.root_x = (s16)(where >> 16);
        s.drop.root_y = (s16)(where & 0xFFFF);
        bool accept = s.drop.uri_offered && !s.drop.awaiting_data && s.app && (s.app->flags & WIN_OPEN);
        // Bit 1: keep sending positions; an empty rectangle asks for every one of them.
        send_to_source(s.xdnd_status, (accept ? 1 : 0) | 2, 0, 0, accept ? (long)s.xdnd_action_copy : 0);
    } else {
        if (!s.drop.uri_offered || s.drop.awaiting_data || !s.app || !(s.app->flags & WIN_OPEN)) {
            finish_drop(false);
            return true;
        }
        Time time = s.drop.version >= 1 ? (Time)e->data.l[2] : CurrentTime;
        XDeleteProperty(s.display, s.window, s.drop_property);
        XConvertSelection(s.display, s.xdnd_selection, s.text_uri_list, s.drop_property, s.window, time);
        XFlush(s.display);
        s.drop.awaiting_data = true;
    }
    return true;
}

void x11_dnd_selection_notify(const XSelectionEvent* e) {
    X11State& s = x11_state;
    if (e->selection != s.xdnd_selection || !s.drop.awaiting_data) return;
    if (e->property == None) {
        finish_drop(false);
        return;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool read = XGetWindowProperty(s.display, s.window, s.drop_property, 0, DROP_LIMIT_LONGS, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data && format == 8;
    // A list sent in increments (INCR) or longer than the limit is refused whole rather than
    // opened cut short.
    bool whole = read && after == 0 && type != XInternAtom(s.display, "INCR", True);
    u32 paths = 0;
    char* list = nullptr;
    if (whole) {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
        list = x11_uri_list_to_drop_list((const char*)data, (s64)count, host, &paths);
    }
    if (data) XFree(data);
    if (!read || after) XDeleteProperty(s.display, s.window, s.drop_property);
    if (!list) {
        finish_drop(false);
        return;
    }
    WindowEvent event = {};
    event.kind = EV_DROP;
    event.window = s.app;
    event.drop.x = s.drop.root_x - (s.app ? s.app->client_x : 0);
    event.drop.y = s.drop.root_y - (s.app ? s.app->client_y : 0);
    event.drop.paths = list;
    event.drop.count = paths;
    emit_window_event(&event);
    mem_free(list);
    finish_drop(true);
}
