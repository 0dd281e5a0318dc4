// What the catalogue asks of the view when the shown file changes or a new picture is ready.
// Start-up fills the record with the viewer's operations (viewer/catalogue_link.cpp), so the
// catalogue never includes a viewer header. A slot left null is skipped.
#pragma once
#include "catalogue/file_entry.h"

// The bits the catalogue sets in the viewer's redraw flags; the values are the viewer's own.
enum : u8 { VIEW_REDRAW_INFO_BAR = 1, VIEW_REDRAW_IMAGE = 2, VIEW_REDRAW_ALL = 0x0F };

struct CatalogueViewHooks {
    // Main thread. Lays the view out for file (frame bar or not); sets every redraw bit.
    void (*layout_view)(const FileEntry* file);
    // Main thread. Fits and centres file in the content area; wakes the loader.
    void (*zoom_to_fit)(FileEntry* file);
    // Main thread. file has just become the shown one: animated := frame_count > 1, and the
    // animation clock starts again at frame 0.
    void (*playback_restart)(const FileEntry* file);
    // Either thread. An atomic OR of bits into the redraw flags.
    void (*redraw)(u8 bits);
};
extern CatalogueViewHooks view_hooks;

inline void view_hook_layout(const FileEntry* file) {
    if (view_hooks.layout_view) view_hooks.layout_view(file);
}
inline void view_hook_fit(FileEntry* file) {
    if (view_hooks.zoom_to_fit) view_hooks.zoom_to_fit(file);
}
inline void view_hook_restart(const FileEntry* file) {
    if (view_hooks.playback_restart) view_hooks.playback_restart(file);
}
inline void view_hook_redraw(u8 bits) {
    if (view_hooks.redraw) view_hooks.redraw(bits);
}
