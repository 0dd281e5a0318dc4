// Writes the seed corpus of the system-codec fuzz target into the folder named on the command
// line: the malformed lane's valid files of every format the plug-in reads, made by the
// libraries' tools, each behind the byte that selects its extension. Every seed is decoded
// once here and must succeed.
#include <stdio.h>
#include <string.h>

#include <fstream>

#include "codec_host.h"
#include "malformed_files.h"
#include "foundation/os.h"

PLUGIN_EXPORT void init_1(const PluginApi* host, PluginInfo* info);
PLUGIN_EXPORT int32_t load_image(const Str* ext, int64_t size, const uint8_t* data, double scale, PluginImage* out);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    os_init();
    if (!host_scratch_init(1ull << 30)) return 1;
    PluginInfo info = {};
    init_1(&host_table, &info);
    int written = 0, failed = 0;
    for (const BaseFile& base : system_codec_base_files()) {
        int64_t index = -1;
        for (int64_t i = 0; i < info.format_count; i++)
            if ((size_t)info.formats[i].ext_len == base.ext.size() && memcmp(info.formats[i].ext, base.ext.data(), base.ext.size()) == 0)
                index = i;
        if (index < 0 || base.bytes.empty()) {
            fprintf(stderr, "no seed for %s (%s): its tool is missing or the extension unregistered\n", base.ext.c_str(),
                    base.name.c_str());
            failed++;
            continue;
        }
        DecodeResult r = host_decode(load_image, base.ext.c_str(), base.bytes);
        if (r.code != 0 || !r.problem.empty()) {
            fprintf(stderr, "seed %s (%s) does not decode: %d %s\n", base.ext.c_str(), base.name.c_str(), r.code, r.problem.c_str());
            failed++;
        }
        std::string name = std::string(argv[1]) + "/" + base.format + "-" + std::to_string(written++);
        std::ofstream out(name, std::ios::binary);
        out.put((char)index);
        out.write((const char*)base.bytes.data(), (std::streamsize)base.bytes.size());
    }
    printf("%d seeds written\n", written);
    return failed ? 1 : 0;
}
