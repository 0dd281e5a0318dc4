// Plug-ins called as the host calls them, for the decode kernels: loading, one decode, the
// memory it adds (from /proc/self, so Linux only, as every benchmark is) and the test files.
#include "plugin_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/arena.h"
#include "foundation/file.h"

PluginLoadImageFunction* bench_plugin(const std::string& path) {
    void* library = load_library(Str{(s64)path.size(), (char*)path.data()});
    if (!library) return nullptr;
    auto init = (PluginInitFunction*)library_symbol(library, "init_1");
    PluginInfo info = {};
    if (init) init(&plugin_host_api, &info);
    return (PluginLoadImageFunction*)library_symbol(library, "load_image");
}

PluginLoadImageFunction* bench_dist_plugin(const char* name) {
    return bench_plugin(std::string(BRISALUX_DIST_DIR "/plugins/") + name + ".so");
}

bool bench_scratch_ready() { return scratch_arena.base || arena_init(&scratch_arena, 2ull << 30, 8ull << 20); }

std::string bench_temp_path(const std::string& name) {
    return std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/brisalux_bench_" + name;
}

std::vector<u8> bench_file_made_by(const std::string& command, const std::string& path) {
    std::vector<u8> bytes;
    Str name = {(s64)path.size(), (char*)path.data()};
    Str file = read_entire_file(name);
    if (!file.data || file.len == 0) {
        file_data_free(file);
        file = {};
        if (system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0) file = read_entire_file(name);
    }
    if (file.data) bytes.assign(file.data, file.data + file.len);
    if (file.data) file_data_free(file);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

bool bench_decode(PluginLoadImageFunction* load_image, const char* ext, const std::vector<u8>& file, double scale) {
    Str e = {(s64)strlen(ext), (char*)ext};
    PluginImage out = {};
    s32 result = load_image(&e, (s64)file.size() - 32, file.data(), scale, &out);
    if (result == 0)
        for (s64 i = 0; i < out.frame_count; i++) mem_free(out.frames[i].pixels);
    scratch_reset(0);
    return result == 0;
}

namespace {

// The process's resident memory (VmRSS) or its peak since the last reset (VmHWM), in bytes.
u64 status_bytes(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    u64 kib = 0;
    size_t n = strlen(field);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) kib = strtoull(line + n + 1, nullptr, 10);
    if (f) fclose(f);
    return kib * 1024;
}

}  // namespace

double bench_decode_peak_mib(PluginLoadImageFunction* load_image, const char* ext, const std::vector<u8>& file) {
    FILE* f = fopen("/proc/self/clear_refs", "w");  // "5" resets the peak to the present size
    if (f) fputs("5", f), fclose(f);
    u64 before = status_bytes("VmRSS:");
    bench_decode(load_image, ext, file);
    u64 peak = status_bytes("VmHWM:");
    return peak > before ? (double)(peak - before) / (1024.0 * 1024.0) : 0;
}
