// Joins the viewer and the catalogue at start-up: the catalogue's view hooks get the viewer's
// layout, fit, playback restart and redraw flags, and every zoom change wakes the loader. The
// catalogue stays free of viewer headers; this is the one place that knows both.
#pragma once

// Main thread, once, before the first open_file.
void view_connect_catalogue();
