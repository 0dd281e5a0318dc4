// Scratch blocks as AddressSanitizer sees them, for the programs that decode hostile files
// through a plug-in (the malformed lane, the fuzz target). The scratch arena is one mapping the
// sanitizer knows nothing of, so a plug-in running past one scratch block into the next would go
// unseen. These scratch functions wrap the host's own and give every block a poisoned tail.
// Only for ASan builds; single-threaded, like the decodes they serve.
#pragma once
#include "catalogue/plugin_api.h"

// host with its scratch_realloc and scratch_reset replaced by the poisoning ones; the other
// three slots are host's own. The table is filled on the first call.
const PluginApi* redzone_table(const PluginApi& host);
// Makes the whole scratch arena addressable again; call after the host emptied it without the
// table (the host's own reset after a decode).
void redzones_clear();
