// Timing a kernel beside its reference in the same run: both are timed in turn inside every
// iteration, so they see the same machine state; the kernel's time is the one reported, the
// reference's and the ratio between them are counters. Benchmark programs only.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

// Runs kernel() and reference() once per iteration. Reports the kernel's time per iteration,
// "ref_us" (the reference's) and "x_ref" (kernel time / reference time; below 1 is faster).
// Registered benchmarks that use it need ->UseManualTime().
// bench_pair_prepared also runs prepare() first in every iteration, timed in neither (the folder
// changed before the pass that takes the change in, say).
template <typename Prepare, typename Kernel, typename Reference>
void bench_pair_prepared(benchmark::State& state, Prepare prepare, Kernel kernel, Reference reference) {
    using clock = std::chrono::steady_clock;
    double kernel_s = 0, reference_s = 0;
    for (auto _ : state) {
        prepare();
        clock::time_point t0 = clock::now();
        kernel();
        benchmark::ClobberMemory();
        clock::time_point t1 = clock::now();
        reference();
        benchmark::ClobberMemory();
        clock::time_point t2 = clock::now();
        double k = std::chrono::duration<double>(t1 - t0).count();
        kernel_s += k;
        reference_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(k);
    }
    double n = (double)state.iterations();
    state.counters["ref_us"] = benchmark::Counter(reference_s / n * 1e6);
    state.counters["x_ref"] = benchmark::Counter(reference_s > 0 ? kernel_s / reference_s : 0);
}

template <typename Kernel, typename Reference>
void bench_pair(benchmark::State& state, Kernel kernel, Reference reference) {
    bench_pair_prepared(state, [] {}, kernel, reference);
}
