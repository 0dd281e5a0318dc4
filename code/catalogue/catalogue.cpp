// Storage of the catalogue array; its rules are those of catalogue.h. No code lives here, so
// nothing can change the catalogue behind the listing's and the budget's backs.
#include "catalogue/catalogue.h"

Array catalogue;
