// Plug-in discovery over the test plug-in folders: which entries become plug-ins, the failure
// messages with their prefixes, the format checks, and the order of the plug-in list.
#include <algorithm>
#include "catalogue/format_table.h"
#include "catalogue/plugin_discovery.h"
#include "catalogue_test_support.h"
#include "foundation/file.h"

namespace {

std::vector<std::string> walk_names(const std::string& folder) {
    std::vector<std::string> names;
    dir_walk(
        Str{(s64)folder.size(), (char*)folder.data()},
        [](void* context, Str, Str name, u64, const DateTime*, bool) {
            ((std::vector<std::string>*)context)->emplace_back(name.data, (size_t)name.len);
            return true;
        },
        &names);
    return names;
}

// The handle the system gives for an already loaded library is the one discovery kept.
void* library_handle(const std::string& folder, const std::string& file) {
    std::string path = folder + file;
    void* library = load_library(Str{(s64)path.size(), path.data()});
    if (library) library_free(library);  // give back the reference just taken
    return library;
}

std::vector<std::string> format_exts() {
    std::vector<std::string> exts;
    for (s64 i = 1; i < format_table.len; i++) {
        FormatEntry entry = format_get(i);
        exts.emplace_back(entry.ext.data ? entry.ext.data : "", (size_t)entry.ext.len);
        EXPECT_EQ(entry.flags, FORMAT_HAS_PLUGIN) << exts.back();
    }
    return exts;
}

// Files in walk order, filtered to those named.
std::vector<std::string> in_walk_order(const std::string& folder, std::vector<std::string> files) {
    std::vector<std::string> ordered;
    for (const std::string& name : walk_names(folder)) {
        if (std::find(files.begin(), files.end(), name) != files.end()) ordered.push_back(name);
    }
    EXPECT_EQ(ordered.size(), files.size());
    return ordered;
}

TEST(PluginDiscovery, RegistryFolderLogsEachRejectionOnceAndListsByPriority) {
    registry_reset();
    LogCapture log;
    discover_test_plugins("registry");

    std::vector<std::string> lines = log_lines(log.text);
    std::vector<std::string> expected = {
        "[callback:337] DLL failed to load plugin broken\n",
        "[callback:343] DLL failed to load callbacks for plugin noload\n",
        "[callback:359] DLL unsupported byte in ext string 74\n",   // 'J' of "JPG"
        "[callback:359] DLL unsupported byte in ext string -61\n",  // 0xC3 as a signed byte
    };
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << log.text;

    // noinit is released without a word; readme.txt, codec.<ext>2, nodot and the folder
    // sub.<ext> are not plug-ins; Upper.<EXT> is one despite its capital extension; empty
    // registers nothing and is listed all the same; dotted.name loads despite its inner dot.
    std::string folder = test_plugin_folder("registry");
    std::string upper = std::string("Upper.") + (plugin_library_extension().len == 3 ? "DLL" : "SO");
    std::vector<std::string> equal = in_walk_order(folder, {plugin_file_name("empty"), upper});
    std::vector<std::string> order = {equal[0], equal[1], plugin_file_name("dotted.name"), plugin_file_name("capital")};
    std::vector<s64> priorities = {2, 2, 1, 0};
    ASSERT_EQ(plugin_list.len, (s64)order.size());
    for (s64 i = 0; i < plugin_list.len; i++) {
        const Plugin* plugin = array_at<Plugin>(plugin_list, i);
        EXPECT_EQ(plugin->info.priority, priorities[i]) << i;
        EXPECT_EQ(plugin->library, library_handle(folder, order[i])) << order[i];
        EXPECT_NE(plugin->init_1, nullptr);
        EXPECT_NE(plugin->load_image, nullptr);
    }
    EXPECT_EQ(array_at<Plugin>(plugin_list, 0)->info.format_count, 0);

    // Rejected extensions never reach the table, not even lower-cased.
    std::vector<std::string> exts = format_exts();
    std::sort(exts.begin(), exts.end());
    EXPECT_EQ(exts, (std::vector<std::string>{"dtd", "ok"}));
}

TEST(PluginDiscovery, HostFolderOrdersEqualPrioritiesAsTheWalkMetThem) {
    registry_reset();
    LogCapture log;
    discover_test_plugins("host");
    EXPECT_EQ(log.text, "");  // the empty extension of "scripted" is skipped silently

    std::string folder = test_plugin_folder("host");
    std::vector<std::string> twins = in_walk_order(folder, {plugin_file_name("twin_a"), plugin_file_name("twin_b")});
    std::vector<std::string> order = {plugin_file_name("scripted"), twins[0], twins[1], plugin_file_name("backup")};
    std::vector<s64> priorities = {10, 3, 3, 1};
    ASSERT_EQ(plugin_list.len, (s64)order.size());
    for (s64 i = 0; i < plugin_list.len; i++) {
        const Plugin* plugin = array_at<Plugin>(plugin_list, i);
        EXPECT_EQ(plugin->info.priority, priorities[i]) << i;
        EXPECT_EQ(plugin->library, library_handle(folder, order[i])) << order[i];
    }

    // Shared extensions are entered once; "dup" twice in one list is one entry too.
    std::vector<std::string> exts = format_exts();
    std::sort(exts.begin(), exts.end());
    EXPECT_EQ(exts, (std::vector<std::string>{"bck", "dup", "shr", "tif", "tst", "twn", "vec"}));
}

TEST(PluginDiscovery, MissingFolderRegistersNothing) {
    registry_reset();
    LogCapture log;
    discover_test_plugins("no_such_folder");
    EXPECT_EQ(plugin_list.len, 0);
    EXPECT_EQ(format_table.len, 1);
    EXPECT_EQ(log.text, "");
}

}  // namespace
