// The part of start-up the shell's tests share: the frame arena and the catalogue's one start
// (its lists, locks and tables), as main_init makes them; idempotent.
#pragma once

void start_catalogue_once();
