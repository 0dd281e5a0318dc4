// Peak resident memory of the viewer's decode path for decompression bombs: each file of
// hostile_pictures.h, at the sizes met in the wild, decoded by load_file through the plug-ins of
// dist/plugins with the decoded budget at its default, in a child process of its own; the peak's
// growth over what the child held before, and the outcome. A figure, never pass/fail.
//     brisalux_budget_peak DIST WORK    (the bombs are made in WORK once, and kept there)
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "catalogue/catalogue_start.h"
#include "catalogue/file_failure.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_discovery.h"
#include "decode_peak.h"
#include "foundation/str.h"
#include "hostile_pictures.h"

namespace {

void log_nothing(void*, const char*, u64) {}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DIST WORK\n", argv[0]);
        return 2;
    }
    std::string dist = argv[1], work = argv[2];
    mkdir(work.c_str(), 0755);
    if (!catalogue_start(2ull << 30)) return 1;
    std::string plugins = dist + "/plugins/";
    plugin_discover(Str{(s64)plugins.size(), plugins.data()});
    log_sink = log_nothing;  // the children's decodes log nothing over the table

    // The files as they were met: 4 frames of 16383 x 16383 in 244 bytes, 64 frames of 4096 x
    // 4096, 16384 frames, 64 frames of 4096 x 4096 again, and one picture of 16376 x 16376 (the
    // largest libheif decodes is below 16384 x 16384).
    struct Made {
        const char* name;
        HostileFile (*make)(const std::string& work);
    };
    const Made made[] = {
        {"bomb.webp", [](const std::string& w) { return hostile_webp_animation(w, 16383, 4); }},
        {"bomb.gif", [](const std::string&) { return hostile_gif(4096, 64); }},
        {"bomb.png", [](const std::string&) { return hostile_apng(256, 16384); }},
        {"bomb.jxl", [](const std::string&) { return hostile_jxl_animation(4096, 64); }},
        {"bomb.avif", [](const std::string& w) { return hostile_avif(w, 4094, 4); }},
        // The same kinds within the budget, as the plug-ins reckon what they take.
        {"fits.webp", [](const std::string& w) { return hostile_webp_animation(w, 8191, 2); }},
        {"fits.gif", [](const std::string&) { return hostile_gif(4096, 12); }},
        {"fits.png", [](const std::string&) { return hostile_apng(256, 2000); }},
        {"fits.jxl", [](const std::string&) { return hostile_jxl_animation(4096, 12); }},
        {"fits.avif", [](const std::string& w) { return hostile_avif(w, 4094, 2); }},
    };
    printf("decoded budget %llu MiB\n%-10s %9s %14s  %s\n", (unsigned long long)(decoded_bytes_limit >> 20), "file",
           "bytes", "peak growth", "outcome");
    for (const Made& m : made) {
        std::string path = work + "/" + m.name;
        if (!exists(path)) {
            HostileFile file = m.make(work);
            if (!file.problem.empty()) {
                fprintf(stderr, "%s: %s\n", m.name, file.problem.c_str());
                continue;
            }
            std::ofstream(path, std::ios::binary).write((const char*)file.bytes.data(), (std::streamsize)file.bytes.size());
        }
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        long long size = (long long)in.tellg();
        DecodePeak peak = decode_peak_in_child(m.name, path, DECODED_BYTES_LIMIT);
        if (!peak.measured) {
            printf("%-10s %9lld  (no measure: /proc/self/clear_refs)\n", m.name, size);
            continue;
        }
        Str reason = file_failure_text(peak.failure);
        std::string outcome = peak.state == FILE_LOADED ? "loaded, " + std::to_string(peak.frame_count) + " frames"
                                                        : "failed: " + std::string(reason.data, (size_t)reason.len);
        printf("%-10s %9lld %10.1f MiB  %s\n", m.name, size, (double)(peak.peak_kib - peak.before_kib) / 1024,
               outcome.c_str());
    }
    return 0;
}
