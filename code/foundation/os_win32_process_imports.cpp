// The child-process unit's Kernel32 table filled with the direct imports of the binary it is built
// into: linked by code outside the viewer (the converter plug-in, which has no system function
// table of its own), never by the viewer, whose table comes from its bound system functions.
#include "os_win32_process.h"

OsProcessSystem os_process_system = {
#define OS_PROCESS_SYSTEM_IMPORT(library, name, silent) &::name,
    OS_PROCESS_SYSTEM_LIST(OS_PROCESS_SYSTEM_IMPORT, 0)
#undef OS_PROCESS_SYSTEM_IMPORT
};
