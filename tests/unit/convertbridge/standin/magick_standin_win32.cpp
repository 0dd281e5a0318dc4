// Stands in for the converter in the converter plug-in's Windows tests, as magick.exe beside the
// test program (or beside the viewer in the end-to-end scenarios). Appends its whole command line
// and a line "--" to %STANDIN_LOG%, then acts as %STANDIN_MODE% says (the modes of the POSIX
// stand-in script, and "by-density": copy %STANDIN_BMP_DIR%/<density>.bmp, 96 without -density),
// the last argument being the output file. Only the C runtime: no system headers.
#include <stdio.h>
#include <stdlib.h>
// After stdlib.h, which sets up the runtime's declarations it relies on.
#include <corecrt_startup.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

bool copy_file(const char* from, const char* to) {
    FILE* in = fopen(from, "rb");
    if (!in) return false;
    FILE* out = fopen(to, "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char piece[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) fwrite(piece, 1, n, out);
    fclose(in);
    return fclose(out) == 0;
}

bool write_text(const char* path, const char* text) {
    FILE* out = fopen(path, "wb");
    if (!out) return false;
    fputs(text, out);
    return fclose(out) == 0;
}

const char* env(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value && value[0] ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = getenv("STANDIN_LOG")) {
        if (FILE* out = fopen(log, "ab")) {
            fprintf(out, "%s\n--\n", _acmdln);
            fclose(out);
        }
    }
    if (argc < 3) return 2;
    const char* output = argv[argc - 1];
    std::string input = argv[argc - 2];
    if (input.size() > 3 && input.compare(input.size() - 3, 3, "[0]") == 0) input.resize(input.size() - 3);
    if (const char* keep = getenv("STANDIN_KEEP_INPUT")) copy_file(input.c_str(), keep);

    std::string mode = env("STANDIN_MODE", "bmp");
    if (mode == "exit1") {
        write_text(output, "BM partial");
        return 1;
    }
    if (mode == "nooutput") return 0;
    if (mode == "text") return write_text(output, "not a bitmap\n") ? 0 : 3;
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "stdin") {
        while (getchar() != EOF) {
        }
    }
    if (mode == "noisy") {
        std::string block(1 << 20, 'x');
        fwrite(block.data(), 1, block.size(), stdout);
        fflush(stdout);
        fwrite(block.data(), 1, block.size(), stderr);
        fflush(stderr);
    }
    if (mode == "by-density") {
        std::string density = "96";
        for (int i = 1; i + 1 < argc; i++)
            if (strcmp(argv[i], "-density") == 0) density = argv[i + 1];
        std::string rendering = std::string(env("STANDIN_BMP_DIR", ".")) + "/" + density + ".bmp";
        return copy_file(rendering.c_str(), output) ? 0 : 4;
    }
    return copy_file(env("STANDIN_BMP", ""), output) ? 0 : 4;
}
