// Loading the reference builds named by COMMONCODEC_REFERENCE_BUILDS (a comma-separated list the
// build gives) from COMMONCODEC_REFERENCE_DIR, and one decode through them.
#include "reference_builds.h"

#include <map>

#include "foundation/os.h"

const CodecEntry* reference_build(const std::string& name) {
    static std::map<std::string, CodecEntry> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end()) return &found->second;
    CodecEntry entry;
    std::string path = std::string(COMMONCODEC_REFERENCE_DIR) + "/" + name + (os_backslash_separates ? ".dll" : ".so");
    if (!host_scratch_init(1ull << 30) || !host_load_plugin(path, &entry)) return nullptr;
    return &(loaded[name] = entry);
}

std::vector<std::string> reference_build_names() {
    std::vector<std::string> names;
    std::string list = COMMONCODEC_REFERENCE_BUILDS;
    for (size_t start = 0; start < list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

DecodeResult decode_by(const std::string& build, const char* ext, const Bytes& file) {
    const CodecEntry* plugin = reference_build(build);
    if (!plugin) {
        ADD_FAILURE() << "the reference build " << build << " could not be loaded from " COMMONCODEC_REFERENCE_DIR;
        return {};
    }
    host_counters_reset();
    return host_decode(plugin->load_image, ext, file);
}
