// Storage of the catalogue array; its rules are those of catalogue.h. Nothing else lives here.
#include "catalogue/catalogue.h"

Array catalogue;
