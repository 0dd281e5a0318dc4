// The wiring of catalogue_link.h. Holds no state of its own and does nothing after start-up.
#include "viewer/catalogue_link.h"
#include "catalogue/loader.h"
#include "catalogue/view_hooks.h"
#include "viewer/animation.h"
#include "viewer/view_state.h"

static_assert((u8)VIEW_REDRAW_INFO_BAR == (u8)REDRAW_INFO_BAR && (u8)VIEW_REDRAW_IMAGE == (u8)REDRAW_IMAGE &&
                  (u8)VIEW_REDRAW_ALL == (u8)REDRAW_ALL,
              "the catalogue asks for the viewer's own redraw bits");

static void redraw(u8 bits) { redraw_flags |= bits; }

void view_connect_catalogue() {
    view_hooks = CatalogueViewHooks{layout_view, zoom_to_fit, animation_start_file, redraw};
    view_zoom_changed = wake_loader;
}
