// The CLIPBOARD selection of X11: the viewer owns it after a copy and serves TARGETS, image/png
// and text/uri-list for a picture, UTF8_STRING and text/plain;charset=utf-8 for a path, each
// from its own copy of the data, until another client takes the selection. Data larger than
// one request goes by the INCR protocol, one piece per deletion of the requestor's property.
// Main thread only.
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/x11/x11_state.h"

#include <X11/Xatom.h>

namespace {

void drop_data() {
    X11Clipboard& c = x11_state.clipboard;
    for (s64 k = 0; k < CLIP_KINDS; ++k) {
        mem_free(c.data[k]);
        c.data[k] = nullptr;
        c.size[k] = 0;
    }
    for (X11Transfer& t : c.transfers) {
        if (t.requestor) XSelectInput(x11_state.display, t.requestor, NoEventMask);
        t = X11Transfer{};
    }
    c.owned = false;
}

// The kind of data a target asks for, or -1.
s64 kind_of(Atom target) {
    X11State& s = x11_state;
    if (target == s.image_png) return CLIP_PNG;
    if (target == s.text_uri_list) return CLIP_URI_LIST;
    if (target == s.utf8_string || target == s.text_plain_utf8) return CLIP_TEXT;
    return -1;
}

// The largest piece one request carries, with room for the request's own header.
s64 piece_size() {
    long units = XExtendedMaxRequestSize(x11_state.display);
    if (units == 0) units = XMaxRequestSize(x11_state.display);
    s64 bytes = (s64)units * 4 - 256;
    if (bytes > (1 << 18)) bytes = 1 << 18;  // one piece need not hold the server hostage
    return bytes < 4096 ? 4096 : bytes;
}

// Takes the selection with the data of the kinds given; false when the server gives it to
// someone else.
bool take(char* const* data, const s64* size) {
    X11State& s = x11_state;
    if (!s.display || !s.window) return false;
    drop_data();
    X11Clipboard& c = s.clipboard;
    for (s64 k = 0; k < CLIP_KINDS; ++k) {
        if (!data[k]) continue;
        c.data[k] = (char*)mem_realloc(nullptr, (u64)size[k] + 1);
        if (!c.data[k]) {
            drop_data();
            return false;
        }
        memcpy(c.data[k], data[k], (size_t)size[k]);
        c.size[k] = size[k];
    }
    XSetSelectionOwner(s.display, s.clipboard_atom, s.window, CurrentTime);
    c.owned = XGetSelectionOwner(s.display, s.clipboard_atom) == s.window;
    if (!c.owned) drop_data();
    XFlush(s.display);
    return c.owned;
}

void reply(const XSelectionRequestEvent& r, Atom property) {
    XSelectionEvent event = {};
    event.type = SelectionNotify;
    event.display = r.display;
    event.requestor = r.requestor;
    event.selection = r.selection;
    event.target = r.target;
    event.property = property;
    event.time = r.time;
    XSendEvent(x11_state.display, r.requestor, False, NoEventMask, (XEvent*)&event);
}

void on_request(const XSelectionRequestEvent& r) {
    X11State& s = x11_state;
    X11Clipboard& c = s.clipboard;
    // Clients from before ICCCM name no property: the target is the property then.
    Atom property = r.property ? r.property : r.target;
    if (r.selection != s.clipboard_atom || !c.owned || r.owner != s.window) {
        reply(r, None);
        return;
    }
    if (r.target == s.targets) {
        Atom offered[6];
        int n = 0;
        offered[n++] = s.targets;
        offered[n++] = s.timestamp;
        if (c.data[CLIP_PNG]) offered[n++] = s.image_png;
        if (c.data[CLIP_URI_LIST]) offered[n++] = s.text_uri_list;
        if (c.data[CLIP_TEXT]) {
            offered[n++] = s.utf8_string;
            offered[n++] = s.text_plain_utf8;
        }
        XChangeProperty(s.display, r.requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char*)offered, n);
        reply(r, property);
        return;
    }
    if (r.target == s.timestamp) {
        long time = (long)CurrentTime;
        XChangeProperty(s.display, r.requestor, property, XA_INTEGER, 32, PropModeReplace, (unsigned char*)&time, 1);
        reply(r, property);
        return;
    }
    s64 kind = kind_of(r.target);
    if (kind < 0 || !c.data[kind]) {
        reply(r, None);
        return;
    }
    if (c.size[kind] <= piece_size()) {
        XChangeProperty(s.display, r.requestor, property, r.target, 8, PropModeReplace, (unsigned char*)c.data[kind],
                        (int)c.size[kind]);
        reply(r, property);
        return;
    }
    X11Transfer* slot = nullptr;
    for (X11Transfer& t : c.transfers)
        if (!t.requestor) slot = &t;
    if (!slot) {
        reply(r, None);  // too many transfers at once: this one is refused
        return;
    }
    *slot = X11Transfer{r.requestor, property, kind, 0};
    // The requestor's deletions of the property pace the transfer.
    XSelectInput(s.display, r.requestor, PropertyChangeMask);
    long total = (long)c.size[kind];
    XChangeProperty(s.display, r.requestor, property, s.incr, 32, PropModeReplace, (unsigned char*)&total, 1);
    reply(r, property);
}

// A deleted property of a requestor: the next piece, or the empty one that ends the transfer.
bool on_property(const XPropertyEvent& e) {
    X11State& s = x11_state;
    if (e.state != PropertyDelete) return false;
    for (X11Transfer& t : s.clipboard.transfers) {
        if (!t.requestor || t.requestor != e.window || t.property != e.atom) continue;
        Atom type = t.kind == CLIP_PNG ? s.image_png : t.kind == CLIP_URI_LIST ? s.text_uri_list : s.utf8_string;
        s64 left = s.clipboard.size[t.kind] - t.offset;
        s64 n = left < piece_size() ? left : piece_size();
        XChangeProperty(s.display, t.requestor, t.property, type, 8, PropModeReplace,
                        (unsigned char*)s.clipboard.data[t.kind] + t.offset, (int)n);
        t.offset += n;
        if (n == 0) {  // the empty piece went out: done
            XSelectInput(s.display, t.requestor, NoEventMask);
            t = X11Transfer{};
        }
        XFlush(s.display);
        return true;
    }
    return false;
}

}  // namespace

bool x11_clipboard_event(XEvent* e) {
    X11State& s = x11_state;
    switch (e->type) {
    case SelectionRequest:
        if (e->xselectionrequest.owner != s.window) return false;
        on_request(e->xselectionrequest);
        XFlush(s.display);
        return true;
    case SelectionClear:
        if (e->xselectionclear.window != s.window || e->xselectionclear.selection != s.clipboard_atom) return false;
        drop_data();  // another client took the clipboard
        return true;
    case PropertyNotify:
        if (e->xproperty.window == s.window || e->xproperty.window == s.root) return false;
        return on_property(e->xproperty);
    default:
        return false;
    }
}

bool clipboard_offer_picture(const ClipboardPicture& picture) {
    char* data[CLIP_KINDS] = {};
    s64 size[CLIP_KINDS] = {};
    data[CLIP_PNG] = (char*)picture.png;
    size[CLIP_PNG] = picture.png_size;
    Str uri = picture.path.data && picture.path.len ? x11_file_uri(picture.path) : Str{};
    char* list = nullptr;
    if (uri.data) {
        // A uri-list ends each line with CR LF.
        list = (char*)mem_realloc(nullptr, (u64)uri.len + 3);
        if (list) {
            memcpy(list, uri.data, (size_t)uri.len);
            memcpy(list + uri.len, "\r\n", 3);
            data[CLIP_URI_LIST] = list;
            size[CLIP_URI_LIST] = uri.len + 2;
        }
        mem_free(uri.data);
    }
    bool ok = take(data, size);
    mem_free(list);
    return ok;
}

bool clipboard_offer_text(Str text) {
    char* data[CLIP_KINDS] = {};
    s64 size[CLIP_KINDS] = {};
    data[CLIP_TEXT] = text.data;
    size[CLIP_TEXT] = text.data ? text.len : 0;
    return take(data, size);
}
