// Storage of the catalogue array and its notification slot; their rules are those of
// catalogue.h. No code lives here, so nothing can change the catalogue behind the listing's and
// the budget's backs.
#include "catalogue/catalogue.h"

Array catalogue;
void (*catalogue_notify)(u32 changes) = nullptr;
