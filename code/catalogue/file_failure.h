// Why a file shows no picture, in the words the view and the log use, and the one table that
// turns a plug-in's own result code into such a reason. Pure lookups: no state, no locks.
#pragma once
#include "catalogue/file_entry.h"

// "not found", "empty file", "damaged or truncated", ...; the empty text for FAILURE_NONE.
Str file_failure_text(FileFailure failure);

// The reason for a non-zero result of the plug-in named plugin_name (its library's name without
// the extension). A code the table does not know is FAILURE_UNDECODED.
FileFailure file_failure_of_plugin_code(Str plugin_name, s32 code);
