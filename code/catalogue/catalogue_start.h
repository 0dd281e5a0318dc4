// The one start of the catalogue, for the viewer's start-up, the tests and the benchmark alike.
// Main thread, before the loader thread exists.
#pragma once
#include "foundation/base.h"

// Brings the catalogue up once per process; later calls do nothing and return true: the
// scratch reservation for every thread (scratch_reserve bytes; this thread's arena made now),
// the folder arena with the catalogue and the display list, the worker arena, catalogue_lock,
// budget_lock, the format table and the empty plug-in list. Plug-ins are then registered with
// plugin_discover and the loader thread started with loader_start. False when memory runs out.
bool catalogue_start(u64 scratch_reserve);
