// Small measuring helpers shared by the benchmarks, header-only so that a benchmark without
// Google Benchmark or the host library (the GStreamer seek) uses them too. POSIX clocks.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// CPU time of the whole process, every thread included: with llvmpipe the rasteriser threads
// do the GPU's work, so this is the work a frame costs, whatever else runs on the machine.
inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// CPU time of the calling thread: what one call costs, without the time the machine gave to
// other work in the middle of it (the worst call by the wall clock is the scheduler's).
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The median of `values`; 0 when there are none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

}  // namespace bench
