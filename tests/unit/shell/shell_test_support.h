// The part of start-up the shell's tests share: the catalogue's lists and locks, the format
// table, the decode lock and the view hooks, made once per test program as main_init makes them.
#pragma once

void start_catalogue_once();
