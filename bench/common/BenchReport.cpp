/*
 * Runs Google Benchmark for an executable and passes every run it reports to that executable's
 * summary function. runBenchmarks takes --summary_dir out of the arguments and then runs the
 * benchmarks through a RecordingReporter. The reporter copies each run that has no error into a
 * RunLog, with times converted to nanoseconds, and then lets the console reporter print it. The
 * summary reads the log through RunLog::quoted or counter. It runs even when some run failed; the
 * exit code reports the failure afterwards.
 */
#include "BenchReport.h"

#include <cstdarg>
#include <cstring>

namespace bench {
namespace {

// Forwards to the console reporter and keeps a copy of every run.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    explicit RecordingReporter(RunLog& log) : log_(log) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            // A run with an error is only counted, never logged, so the summary sees just the good
            // runs while errors() still makes the process fail.
            if (run.error_occurred) {
                ++errors_;
                continue;
            }
            RunRecord record;
            record.name = run.run_name.str();
            record.aggregate = run.run_type == Run::RT_Aggregate ? run.aggregate_name : "";
            // Google Benchmark reports times in the run's own unit, for example 3.2 in
            // microseconds, which is 3200 ns once multiplied by 1e3.
            const double toNs = nanosPerUnit(run.time_unit);
            record.realTimeNs = run.GetAdjustedRealTime() * toNs;
            record.cpuTimeNs = run.GetAdjustedCPUTime() * toNs;
            record.iterations = static_cast<double>(run.iterations);
            record.counters = run.counters;
            log_.add(record);
        }
        ConsoleReporter::ReportRuns(reports);
    }

    int errors() const { return errors_; }

  private:
    static double nanosPerUnit(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            case benchmark::kNanosecond:
                // Nanoseconds, like any unit not listed, falls through to a factor of 1.
                break;
        }
        return 1.0;
    }

    RunLog& log_;
    int errors_ = 0;
};

}  // namespace

// A "median" record is returned as soon as it is found, even when a plain run of the same name
// came earlier. Otherwise the first plain run is returned. Mean, stddev and cv records are never
// quoted.
const RunRecord* RunLog::quoted(const std::string& name) const {
    const RunRecord* single = nullptr;
    for (const RunRecord& run : runs_) {
        if (run.name != name) continue;
        if (run.aggregate == "median") return &run;
        if (run.aggregate.empty() && single == nullptr) single = &run;
    }
    return single;
}

double RunLog::counter(const std::string& name, const std::string& counterName,
                       double fallback) const {
    const RunRecord* run = quoted(name);
    if (run == nullptr) return fallback;
    auto it = run->counters.find(counterName);
    return it == run->counters.end() ? fallback : static_cast<double>(it->second);
}

std::FILE* SummaryTarget::open(const char* file) const {
    if (dir.empty()) return nullptr;
    std::string path = dir + "/" + file;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    return f;
}

std::string format(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full length it needed. If that is 600, the 512-byte buffer has a
    // truncated text, so the text is formatted a second time into 601 bytes (the extra byte holds
    // the terminator) and then cut back to 600.
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again before it is read a
    // second time.
    va_start(args, fmt);
    std::vsnprintf(&out[0], out.size(), fmt, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

int runBenchmarks(int argc, char** argv, SummaryFn summary) {
    SummaryTarget target;
    std::vector<char*> args;
    const char* const kSummaryFlag = "--summary_dir=";
    // Starting at 0 keeps argv[0], the program name, which Google Benchmark expects as its first
    // argument. The vector is ended with a null pointer like argv.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kSummaryFlag, std::strlen(kSummaryFlag)) == 0) {
            target.dir = argv[i] + std::strlen(kSummaryFlag);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Any flag that Google Benchmark did not accept makes the exit code 2.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    RunLog log;
    RecordingReporter reporter(log);
    std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // When the filter matched nothing, the process returns 1 and the summary is never called.
    if (ran == 0) {
        std::fprintf(stderr, "bench: no benchmark matched the filter\n");
        return 1;
    }
    // The summary runs before the error check, so the tables are still written even when the exit
    // code will be 1.
    if (summary != nullptr) summary(log, target);
    if (reporter.errors() > 0) {
        std::fprintf(stderr, "bench: %d benchmark run(s) reported an error\n", reporter.errors());
        return 1;
    }
    return 0;
}

}  // namespace bench
