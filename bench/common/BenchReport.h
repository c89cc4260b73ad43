// The shared main() of the benchmark executables: runs Google Benchmark with the usual flags,
// keeps every run it reports, and hands them to the executable's own summary (tables for
// BENCHMARKS.md and data files for the plots). A benchmark that reports an error makes the
// process fail, so the smoke runs under CTest catch a benchmark that stops working.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct RunRecord {
    std::string name;       // family name with arguments, without the repetition suffix
    std::string aggregate;  // "" for an iteration run, else "mean", "median", "stddev", "cv"
    double realTimeNs = 0;  // per iteration
    double cpuTimeNs = 0;   // per iteration
    double iterations = 0;
    benchmark::UserCounters counters;
};

class RunLog {
  public:
    void add(const RunRecord& record) { runs_.push_back(record); }
    const std::vector<RunRecord>& runs() const { return runs_; }

    // The run to quote for `name`: its median over repetitions when there were repetitions,
    // otherwise its single run. Null when the benchmark did not run.
    const RunRecord* quoted(const std::string& name) const;
    // Counter `counter` of the quoted run of `name`; `fallback` when absent.
    double counter(const std::string& name, const std::string& counter,
                   double fallback = -1.0) const;

  private:
    std::vector<RunRecord> runs_;
};

// Where the summary goes: "--summary_dir=DIR" on the command line (removed before Google
// Benchmark sees the arguments). Empty when not given: the summary is then printed only.
struct SummaryTarget {
    std::string dir;
    // Opens DIR/file for writing; null (and a message) when it cannot, or when no dir is set.
    std::FILE* open(const char* file) const;
};

using SummaryFn = void (*)(const RunLog& log, const SummaryTarget& target);

// Runs the registered benchmarks; returns the process exit code.
int runBenchmarks(int argc, char** argv, SummaryFn summary);

// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
