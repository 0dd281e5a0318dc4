// Shared pieces of the catalogue tests: the log capture, a fresh format table and plug-in list,
// catalogue entries with stable names, script files for the test plug-in, and the check that
// the budget totals equal what the catalogue's pictures add up to.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "catalogue/file_entry.h"
#include "log_capture.h"
#include "test_script.h"


// Empties the format table and plug-in list (freeing their blocks) and makes them anew.
void registry_reset();
// Registers the plug-ins of a folder under test_plugins/catalogue/.
void discover_test_plugins(const char* folder);
std::string test_plugin_folder(const char* folder);  // with a trailing '/'
// The file name of a built plug-in: name + "." + the platform's plug-in extension.
std::string plugin_file_name(const char* name);

// Releases every picture of the catalogue (totals then must be zero) and empties it.
void catalogue_clear();
// Appends a FILE_LISTED entry named name (format from format_of_name); returns its index.
s64 catalogue_add(const char* name);
FileEntry* entry_at(s64 index);

std::string work_path(const std::string& name);
// Sets the magic; prefix (TEST_SCRIPT_TIFF_HEADER, say) comes before the script in the file.
void write_script(const std::string& name, TestScript script, const std::string& prefix = "");
void write_bytes(const std::string& name, const std::vector<u8>& bytes);
// load_file on catalogue entry index with its file in the work folder.
void load_entry(s64 index);

// The four totals against the catalogue, and "not FILE_LOADED holds no pictures".
void expect_totals_match_catalogue();
