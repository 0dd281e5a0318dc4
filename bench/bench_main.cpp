// The main() of the kernel benchmarks: the OS seam and the font are set up first, as the
// viewer's own start-up does, then Google Benchmark runs what the command line selects.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "foundation/os.h"
#include "viewer/text.h"

int main(int argc, char** argv) {
    os_init();
    if (!text_font_load(STR(BRISALUX_DIST_DIR "/config/sourcecodepro_regular.otf")))
        fprintf(stderr, "bench: no font in " BRISALUX_DIST_DIR "/config; the text kernels measure nothing\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
