// Storage of the view hooks; start-up is their only writer, before the loader thread starts.
#include "catalogue/view_hooks.h"

CatalogueViewHooks view_hooks = {};
