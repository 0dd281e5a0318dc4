// The backbuffer and its copy to the window: a System V shared-memory segment the X server
// reads directly (MIT-SHM), or, when the extension is missing, refuses the segment or
// BRISALUX_X11_NO_SHM is set, a heap block sent with XPutImage. Main thread only; the growth
// and row re-lay rules are window_layout.h's, applied here to whichever memory holds the pixels.
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include "foundation/arena.h"
#include "shell/window_backend.h"
#include "shell/window_layout.h"
#include "shell/x11/x11_state.h"

// Whether presentation may use shared memory at all: the server has the extension, shares
// pixmaps in our byte order, and the environment does not ask for the plain path.
static bool shm_allowed() {
    X11State& s = x11_state;
    const char* off = getenv("BRISALUX_X11_NO_SHM");
    if (off && *off && *off != '0') return false;
    if (ImageByteOrder(s.display) != LSBFirst) return false;
    return XShmQueryExtension(s.display);
}

// A segment of size bytes, attached on both sides; false (nothing left behind) when any step
// fails. The segment is marked for removal at once, so it disappears with the last user.
static bool shm_segment_create(XShmSegmentInfo* info, s64 size) {
    X11State& s = x11_state;
    *info = XShmSegmentInfo{};
    int id = shmget(IPC_PRIVATE, (size_t)size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == (void*)-1) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    info->shmid = id;
    info->shmaddr = (char*)address;
    info->readOnly = True;
    x11_error_trap_begin();
    Bool attached = XShmAttach(s.display, info);
    bool failed = x11_error_trap_end() || !attached;
    shmctl(id, IPC_RMID, nullptr);
    if (failed) {
        shmdt(address);
        *info = XShmSegmentInfo{};
        return false;
    }
    return true;
}

static void shm_segment_free(XShmSegmentInfo* info) {
    X11State& s = x11_state;
    if (!info->shmaddr) return;
    XShmDetach(s.display, info);
    XSync(s.display, False);  // the server has let go before the memory goes
    shmdt(info->shmaddr);
    *info = XShmSegmentInfo{};
}

// The XImage header for the backbuffer's current size; its data is the backbuffer and is never
// freed through it.
static void image_release() {
    X11State& s = x11_state;
    if (!s.image) return;
    s.image->data = nullptr;
    XDestroyImage(s.image);
    s.image = nullptr;
}

static void image_rebuild(AppWindow* app) {
    X11State& s = x11_state;
    image_release();
    if (!app->bb_pixels || app->bb_width <= 0 || app->bb_height <= 0) return;
    unsigned w = (unsigned)app->bb_width, h = (unsigned)app->bb_height;
    if (s.use_shm) {
        s.image = XShmCreateImage(s.display, s.visual, (unsigned)s.depth, ZPixmap, (char*)app->bb_pixels, &s.shm, w, h);
    } else {
        s.image = XCreateImage(s.display, s.visual, (unsigned)s.depth, ZPixmap, 0, (char*)app->bb_pixels, w, h, 32,
                               (int)(w * 4));
        // Our words are little-endian B, G, R, A; Xlib converts for a server that differs.
        if (s.image) s.image->byte_order = LSBFirst;
    }
    if (s.image && (s.image->bits_per_pixel != 32 || s.image->bytes_per_line != (int)(w * 4))) image_release();
}

bool x11_backbuffer_create(AppWindow* app) {
    X11State& s = x11_state;
    s64 w = app->client_w > 0 ? app->client_w : 0, h = app->client_h > 0 ? app->client_h : 0;
    s64 capacity = backbuffer_capacity_for(w, h);
    if (capacity == 0) return false;
    s.use_shm = shm_allowed() && shm_segment_create(&s.shm, capacity);
    if (s.use_shm) {
        app->bb_pixels = (u32*)s.shm.shmaddr;
    } else {
        Allocator* a = thread_allocator();
        app->bb_pixels = (u32*)a->alloc(a->user, (u64)capacity);
        if (!app->bb_pixels) return false;
    }
    app->bb_capacity = capacity;
    app->bb_width = w;
    app->bb_height = h;
    image_rebuild(app);
    return true;
}

void x11_backbuffer_free(AppWindow* app) {
    X11State& s = x11_state;
    image_release();
    if (s.use_shm) {
        shm_segment_free(&s.shm);
    } else if (app->bb_pixels) {
        Allocator* a = thread_allocator();
        a->free(a->user, app->bb_pixels);
    }
    app->bb_pixels = nullptr;
}

// Moves a shared backbuffer into a larger segment, keeping its bytes; false leaves it as is.
static bool shm_grow(AppWindow* app, s64 need) {
    X11State& s = x11_state;
    XShmSegmentInfo grown;
    if (!shm_segment_create(&grown, need)) return false;
    u64 used = (u64)(app->bb_width > 0 ? app->bb_width : 0) * (u64)(app->bb_height > 0 ? app->bb_height : 0) * 4;
    if (used) memcpy(grown.shmaddr, app->bb_pixels, used);
    image_release();
    shm_segment_free(&s.shm);
    s.shm = grown;
    app->bb_pixels = (u32*)grown.shmaddr;
    app->bb_capacity = need;
    return true;
}

// Moves a shared backbuffer into a heap block of need bytes and presents with XPutImage from
// then on: the way out when the server no longer grants a segment. False leaves it as is.
static bool shm_to_heap(AppWindow* app, s64 need) {
    X11State& s = x11_state;
    Allocator* a = thread_allocator();
    u32* block = (u32*)a->alloc(a->user, (u64)need);
    if (!block) return false;
    u64 used = (u64)(app->bb_width > 0 ? app->bb_width : 0) * (u64)(app->bb_height > 0 ? app->bb_height : 0) * 4;
    if (used) memcpy(block, app->bb_pixels, used);
    image_release();
    shm_segment_free(&s.shm);
    s.use_shm = false;
    app->bb_pixels = block;
    app->bb_capacity = need;
    return true;
}

void resize_backbuffer(AppWindow* app) {
    X11State& s = x11_state;
    if (!(app->flags & WIN_BACKBUFFER)) return;
    if (!s.use_shm) {
        backbuffer_resize_in_heap(app);
        image_rebuild(app);
        return;
    }
    s64 w = app->client_w > 0 ? app->client_w : 0, h = app->client_h > 0 ? app->client_h : 0;
    if (w > 0 && h > 0) {
        s64 need = backbuffer_capacity_for(w, h);
        // Without a larger segment the buffer keeps its size; presenting shows what it has.
        if (need == 0 || (app->bb_capacity < need && !shm_grow(app, need) && !shm_to_heap(app, need))) {
            image_rebuild(app);
            return;
        }
    }
    if (backbuffer_relay_rows(app->bb_pixels, app->bb_capacity, app->bb_width, app->bb_height, w, h)) {
        app->bb_width = w;
        app->bb_height = h;
    }
    image_rebuild(app);
}

// The backbuffer goes to the top-left of the client area at its own size. X has no stretching
// copy; the sizes differ only until the next resize has run, and the rest shows the background.
void present_backbuffer(AppWindow* app) {
    X11State& s = x11_state;
    if (!app || !(app->flags & WIN_OPEN) || !(app->flags & WIN_BACKBUFFER) || !app->bb_pixels) return;
    if (!s.display || !s.window || !s.gc) return;
    if (!s.image || s.image->width != app->bb_width || s.image->height != app->bb_height) image_rebuild(app);
    if (!s.image) return;
    unsigned w = (unsigned)s.image->width, h = (unsigned)s.image->height;
    if (s.use_shm) {
        XShmPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, w, h, False);
        // The server reads the segment while it executes the request; waiting for that keeps
        // the next frame's drawing from showing through half-copied.
        XSync(s.display, False);
    } else {
        XPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, w, h);
        XFlush(s.display);
    }
}

// Which path presentation took; for the back end's tests.
bool x11_presents_with_shm() { return x11_state.use_shm; }
