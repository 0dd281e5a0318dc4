// The folder the viewer writes its own files to, window.state and (where the back end keeps a log
// file) brisalux.log: config/ beside the executable while a file can be made there, else the
// viewer's folder in the user's settings folder. Chosen once per start by trying; never asked
// in portable mode, where nothing of the viewer's own is written. Main thread only.
#pragma once
#include "foundation/str.h"

// A program installed for every user (the Linux package) finds this file in the config/
// folder beside it. That folder is not the user's, so the files go to the user's settings
// folder whatever config/ allows (root may write the package's folder); the font is still read
// from config/. The zip and the per-user install have no such file.
constexpr const char* SYSTEM_WIDE_MARKER = "config/installed-system-wide";

struct SettingsFolder {
    Str path;  // where the files go, ending in '/' and NUL-terminated; empty when nowhere
    Str home;  // the user's settings folder that path lies in; empty for config/ beside the program
};
// Empty until settings_folder_use_default (or a test) sets it.
extern SettingsFolder settings_folder;

// Where the files of a program in exe_dir (ending in '/') go: exe_dir + "config/" unless
// system_wide, when a file can be made there (config/ is made when missing); else
// config_home + "/" + name + "/", with home set to config_home, which is not made here. Path
// and home empty when config/ will not do and config_home is empty. New heap blocks (mem_free).
SettingsFolder settings_folder_for(Str exe_dir, bool system_wide, Str config_home, Str name);
// Sets settings_folder for this executable once, unless it is set already: system-wide when
// SYSTEM_WIDE_MARKER lies beside it, with the system's os_user_config_home and the back end's
// settings_folder_name.
void settings_folder_use_default();
// settings_folder's path + name in a new heap block (mem_free); empty when there is no folder.
Str settings_file(Str name);
// Makes the user's settings folder, every folder on the way to it and the viewer's own in it
// where they are missing (on POSIX for the user alone), before a file is written there; nothing
// for config/ beside the program, which settings_folder_for saw. False (and a line in the log,
// once) when a folder cannot be made.
bool settings_folder_make();
