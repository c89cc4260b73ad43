// The beat follower's figures for BENCHMARKS.md: what aubio's tracker does alone at three
// window/hop choices (tempo bias, beat error, 174 read as 87, relock after a tempo change, cost),
// what the follower makes of it (first beat, tempo, phase, flashes, relock), the tracker's CPU
// time per second of audio and its worst single call at 44.1, 48 and 192 kHz, and what one
// buffer costs the audio side. Drum loops made here (tests/support/DrumLoop.h).
//
//   bench_beat_follower [--quick] [--summary_dir=DIR]
//
// Prints markdown tables (and writes them to DIR/beat-follower.md). Times of single calls are
// the calling thread's CPU time. --quick: shorter loops and
// fewer repetitions, for the smoke run under CTest (the figures are not worth quoting then).
#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "beat/AubioTracker.h"
#include "beat/BeatFollower.h"
#include "bench/common/Measure.h"
#include "tests/beat/FollowLoop.h"
#include "tests/support/DrumLoop.h"

namespace {

// Every table line is kept in this string as well as printed, so main can write the same markdown
// to the summary directory after all the studies have run.
std::string out;

void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A formatted line longer than 1023 characters is cut off by vsnprintf.
void line(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s\n", text);
    out += text;
    out += "\n";
}

void blank() {
    std::printf("\n");
    out += "\n";
}

// Averages the interleaved channels of each frame: a stereo frame of 0.4 and 0.2 gives 0.3. The
// result has one value per frame.
std::vector<float> mono(const fxtest::DrumLoop& loop) {
    std::vector<float> m(loop.samples().size() / static_cast<std::size_t>(loop.channels()));
    for (std::size_t i = 0; i < m.size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < loop.channels(); ++c) sum += loop.samples()[i * loop.channels() + c];
        m[i] = sum / static_cast<float>(loop.channels());
    }
    return m;
}

struct AubioRun {
    std::vector<double> beats, bpms;
    // Measured with the process clock over the whole feeding loop, copies included, and divided by
    // the loop's length in seconds.
    double cpuPerSecond = 0.0;  // ms of CPU a second of audio
    // Thread CPU time of a single aubio_tempo_do call, without the copy before it.
    double worstCall = 0.0;     // ms
};

AubioRun aubioAlone(const std::vector<float>& samples, int rate, int window, int hop) {
    AubioRun r;
    aubio_tempo_t* tempo = new_aubio_tempo("default", static_cast<uint_t>(window),
                                           static_cast<uint_t>(hop), static_cast<uint_t>(rate));
    fvec_t* in = new_fvec(static_cast<uint_t>(hop));
    fvec_t* beat = new_fvec(1);
    const double cpu0 = bench::processCpuSeconds();
    // The audio is fed one hop per call. A tail shorter than a hop is dropped: 30 s at 44.1 kHz is
    // 1,323,000 samples, which gives 2583 calls of 512 and leaves 504 samples unread.
    for (std::size_t i = 0; i + static_cast<std::size_t>(hop) <= samples.size();
         i += static_cast<std::size_t>(hop)) {
        std::memcpy(in->data, samples.data() + i, sizeof(float) * static_cast<std::size_t>(hop));
        const double t0 = bench::threadCpuSeconds();
        aubio_tempo_do(tempo, in, beat);
        r.worstCall = std::max(r.worstCall, (bench::threadCpuSeconds() - t0) * 1000.0);
        // A non-zero output marks a beat in this hop. Its time and aubio's tempo at that moment
        // are stored together, so beats[i] and bpms[i] always match.
        if (beat->data[0] != 0) {
            r.beats.push_back(aubio_tempo_get_last_s(tempo));
            r.bpms.push_back(aubio_tempo_get_bpm(tempo));
        }
    }
    r.cpuPerSecond =
        (bench::processCpuSeconds() - cpu0) * 1000.0 / (static_cast<double>(samples.size()) / rate);
    del_aubio_tempo(tempo);
    del_fvec(in);
    del_fvec(beat);
    return r;
}

// Returns 1e9 when times is empty, so a beat with no kick near it counts as far off.
double nearestApart(const std::vector<double>& times, double t) {
    double best = 1e9;
    for (double x : times) best = std::min(best, std::fabs(x - t));
    return best;
}

void aubioStudy(bool quick) {
    line("### aubio's tracker alone (44.1 kHz, drum loops of %d s)", quick ? 12 : 30);
    blank();
    line(
        "| window / hop | loop | aubio's tempo | error | beats' median / p95 distance to "
        "the kick after 10 s | CPU per second of audio | worst call |");
    line("|---|---|---|---|---|---|---|");
    const int rate = 44100;
    // In a quick run the beats are judged from 6 s, because of min(10, seconds / 2), and not from
    // 10 s.
    const double seconds = quick ? 12.0 : 30.0;
    for (const auto& wh : {std::pair<int, int>{1024, 512}, {512, 256}, {512, 128}}) {
        for (double bpm : {90.0, 120.0, 150.0, 174.0}) {
            fxtest::DrumLoop loop(rate, 1);
            // The beat count is the tempo times the length: 174 bpm over 30 s gives 87 beats.
            loop.play(bpm, static_cast<int>(bpm / 60.0 * seconds));
            const AubioRun r = aubioAlone(loop.samples(), rate, wh.first, wh.second);
            std::vector<double> apart;
            for (double b : r.beats) {
                if (b > std::min(10.0, seconds / 2)) apart.push_back(nearestApart(loop.kicks(), b));
            }
            // The error uses the last tempo aubio gave: reading 174 as 87 shows as -50.00 %. With
            // no beats at all, the tempo is 0 and the error is -100 %.
            const double last = r.bpms.empty() ? 0.0 : r.bpms.back();
            line("| %d / %d | %.0f bpm | %.2f | %+.2f %% | %.1f / %.1f ms | %.1f ms | %.2f ms |",
                 wh.first, wh.second, bpm, last, (last / bpm - 1.0) * 100.0,
                 beattest::quantile(apart, 0.5) * 1000.0, beattest::quantile(apart, 0.95) * 1000.0,
                 r.cpuPerSecond, r.worstCall);
        }
    }
    blank();
    // Relock after 120 -> 128 at 20 s: the first time after which every beat aubio gives lies
    // within 30 ms of a kick and its tempo within 1 bpm of 128.
    line("| window / hop | aubio relocked after 120 -> 128 |");
    line("|---|---|");
    for (const auto& wh : {std::pair<int, int>{1024, 512}, {512, 256}, {512, 128}}) {
        fxtest::DrumLoop loop(rate, 1);
        // 40 beats at 120 bpm last 20 s, which is where the tempo change is measured from.
        loop.play(120.0, 40);
        loop.play(128.0, quick ? 40 : 64);
        const AubioRun r = aubioAlone(loop.samples(), rate, wh.first, wh.second);
        double relocked = -1.0;
        // The loop walks back from the last beat and stops at the first beat that fails or comes
        // before the change. relocked ends up as the earliest beat of the good run that reaches
        // the end of the loop, so a bad final beat leaves it at -1.
        for (std::size_t i = r.beats.size(); i-- > 0;) {
            if (r.beats[i] < 20.0) break;
            if (nearestApart(loop.kicks(), r.beats[i]) > 0.030 || std::fabs(r.bpms[i] - 128) > 1) {
                break;
            }
            relocked = r.beats[i] - 20.0;
        }
        line(
            "| %d / %d | %s |", wh.first, wh.second,
            relocked < 0
                ? "not within the loop"
                : (std::to_string(static_cast<int>(std::round(relocked * 10)) / 10.0).substr(0, 4) +
                   " s")
                      .c_str());
    }
    blank();
}

void onsetStudy(bool quick) {
    line("### aubio's onset detectors with the follower's hop and window (stereo loop at 128 bpm)");
    blank();
    line(
        "| rate | method | kicks found within 10 ms | their median / 5th / 95th percentile "
        "offset | onsets off the eighths |");
    line("|---|---|---|---|---|");
    for (int rate : {11025, 44100, 48000}) {
        for (const char* method : {"hfc", "energy", "specflux", "complex", "specdiff"}) {
            fxtest::DrumLoop loop(rate, 2);
            loop.play(128.0, quick ? 24 : 64);
            const std::vector<float> samples = mono(loop);
            // The detectors get the same window and hop as the follower's tracker at this rate,
            // fed from the mono mix-down of the stereo loop.
            const fxbeat::TrackerSettings st = fxbeat::trackerSettings(rate);
            aubio_onset_t* onset =
                new_aubio_onset(method, static_cast<uint_t>(st.window), static_cast<uint_t>(st.hop),
                                static_cast<uint_t>(rate));
            fvec_t* in = new_fvec(static_cast<uint_t>(st.hop));
            fvec_t* found = new_fvec(1);
            std::vector<double> onsets;
            const auto hop = static_cast<std::size_t>(st.hop);
            for (std::size_t i = 0; i + hop <= samples.size(); i += hop) {
                std::memcpy(in->data, samples.data() + i, sizeof(float) * hop);
                aubio_onset_do(onset, in, found);
                if (found->data[0] != 0) onsets.push_back(aubio_onset_get_last_s(onset));
            }
            del_aubio_onset(onset);
            del_fvec(in);
            del_fvec(found);
            std::vector<double> offsets;
            for (double k : loop.kicks()) {
                double best = 1e9;
                for (double o : onsets) {
                    // Keeps the signed offset of the onset closest to each kick, so the
                    // percentiles show whether onsets come early or late. A kick counts only when
                    // that offset is within 10 ms.
                    if (std::fabs(o - k) < std::fabs(best)) best = o - k;
                }
                if (std::fabs(best) < 0.010) offsets.push_back(best * 1000.0);
            }
            int stray = 0;
            // At 128 bpm an eighth note lasts 0.234375 s.
            const double eighth = 60.0 / 128.0 / 2.0;
            for (double o : onsets) {
                const double n = o / eighth;
                // An onset more than 10 ms from the nearest eighth counts as stray. For example,
                // 1.0 s is 4.267 eighths, about 62 ms from the nearest one.
                if (std::fabs(n - std::round(n)) * eighth > 0.010) ++stray;
            }
            line("| %d Hz | %s | %zu / %zu | %+.1f / %+.1f / %+.1f ms | %d |", rate, method,
                 offsets.size(), loop.kicks().size(), beattest::quantile(offsets, 0.5),
                 beattest::quantile(offsets, 0.05), beattest::quantile(offsets, 0.95), stray);
        }
    }
    blank();
}

// The first judged start, in steps of 0.25 s from `from`, from which the follower meets every
// figure (tempo within `bpm`, phase median 6 / p95 12 ms, every kick one flash within
// `flash`).
double relockedAfter(const fxtest::DrumLoop& loop, double from, double bpm, double flash) {
    // Each candidate start runs the whole loop through the follower again, so up to 40 full runs
    // are made for the starts 0 to 9.75 s. The result is counted from `from`.
    for (double x = 0.0; x < 10.0; x += 0.25) {
        beattest::FollowOptions o;
        o.judgeFrom = from + x;
        const beattest::FollowFigures f = beattest::followLoop(loop, o);
        std::vector<double> apart;
        // Only the size of each flash's offset is judged, not its sign: the largest one must be
        // within `flash`.
        for (double d : f.flashOffsets) apart.push_back(std::fabs(d));
        if (f.worstBpmError <= bpm && beattest::quantile(f.phaseErrors, 0.5) <= 0.006 &&
            beattest::quantile(f.phaseErrors, 0.95) <= 0.012 && f.missed == 0 && f.doubled == 0 &&
            f.extra == 0 && beattest::quantile(apart, 1.0) <= flash) {
            return x;
        }
    }
    return -1.0;
}

void followerFigures(bool quick) {
    line("### The follower (44.1 kHz stereo, 59.94 fps, judged from 10 s)");
    blank();
    line(
        "| loop | first beat information | worst tempo error | phase error median / p95 | "
        "kicks | missed / doubled / off the beat | flash - kick p95 |");
    line("|---|---|---|---|---|---|---|");
    for (double bpm : {90.0, 100.0, 120.0, 128.0, 140.0, 150.0, 174.0}) {
        fxtest::DrumLoop loop(44100, 2);
        loop.play(bpm, static_cast<int>(bpm / 60.0 * (quick ? 14.0 : 30.0)));
        const beattest::FollowFigures f = beattest::followLoop(loop, beattest::FollowOptions{});
        std::vector<double> apart;
        for (double d : f.flashOffsets) apart.push_back(std::fabs(d));
        line("| %.0f bpm | %.2f s | %.2f bpm | %.1f / %.1f ms | %d | %d / %d / %d | %.1f ms |", bpm,
             f.firstInfo, f.worstBpmError, beattest::quantile(f.phaseErrors, 0.5) * 1000,
             beattest::quantile(f.phaseErrors, 0.95) * 1000, f.kicks, f.missed, f.doubled, f.extra,
             beattest::quantile(apart, 0.95) * 1000);
    }
    blank();
    {
        fxtest::DrumLoop loop(44100, 2);
        loop.play(120.0, 40);
        loop.play(128.0, quick ? 24 : 48);
        line(
            "After 120 -> 128 at 20 s, every figure met (tempo within 1 bpm, flashes within "
            "30 ms) from **%.2f s** after the change.",
            relockedAfter(loop, 20.0, 1.0, 0.030));
    }
    {
        fxtest::DrumLoop loop(44100, 2);
        // 30 beats at 120 bpm end at 15 s. After 15.2 s of silence the music restarts at 30.2 s,
        // which is 60.4 beat periods of 0.5 s, so it lands 0.2 s off the old grid.
        loop.play(120.0, 30);
        loop.silence(15.2);
        loop.play(120.0, quick ? 16 : 30);
        line(
            "After 15.2 s of silence, the music back off the old beat by 0.2 s: every figure "
            "met (tempo within 0.5 bpm) from **%.2f s** after the music.",
            relockedAfter(loop, 30.2, 0.5, 0.020));
    }
    blank();
}

void trackerCost(bool quick) {
    line(
        "### The tracker's cost (the follower's worker: aubio's tracker and onset detector with "
        "the follower's settings, and the fit)");
    blank();
    line(
        "| rate | hop / window (analysed rate) | CPU per second of audio | worst single "
        "call | 99.9th percentile call |");
    line("|---|---|---|---|---|");
    for (int rate : {44100, 48000, 192000}) {
        fxtest::DrumLoop loop(rate, 1);
        loop.play(128.0, quick ? 24 : 128);
        const fxbeat::TrackerSettings s = fxbeat::trackerSettings(rate);
        // One hop a call: each block is pushed (the audio side, not timed) and the worker's
        // drain() timed, as the follower's own thread runs it.
        fxbeat::BeatFollower follower(fxbeat::FollowerSettings{},
                                      fxbeat::BeatFollower::Worker::Manual);
        // Each push carries enough input frames for one hop of the analysed audio. The loop is
        // mono, so frames and samples are indexed the same way.
        const std::size_t step = static_cast<std::size_t>(s.hop) * s.decimation;
        std::vector<double> calls;
        double cpu = 0.0;
        for (std::size_t i = 0; i + step <= loop.frames(); i += step) {
            follower.pushInterleaved(loop.samples().data() + i, fxbeat::SampleFormat::Float32, 1,
                                     rate, step, static_cast<double>(i) / rate);
            const double t0 = bench::threadCpuSeconds();
            follower.drain();
            const double call = bench::threadCpuSeconds() - t0;
            cpu += call;
            calls.push_back(call * 1000.0);
        }
        const double perSecond = cpu * 1000.0 / loop.seconds();
        // Milliseconds of CPU per second of audio, divided by 10, gives the percentage of one
        // core: 25 ms per second is 2.5 %.
        line("| %d Hz | %d / %d (%d Hz) | %.1f ms (%.2f %% of a core) | %.2f ms | %.3f ms |", rate,
             s.hop, s.window, s.analysisRate, perSecond, perSecond / 10.0,
             beattest::quantile(calls, 1.0), beattest::quantile(calls, 0.999));
    }
    blank();
}

void audioSideCost(bool quick) {
    line("### The audio side: one push (mix-down and copy into the ring)");
    blank();
    line("| buffer | median | 99th percentile | worst |");
    line("|---|---|---|---|");
    struct Case {
        const char* name;
        int channels, rate;
        std::size_t frames;
        fxbeat::SampleFormat format;
        bool planar;
    };
    const Case cases[] = {
        {"1024 frames, 2 ch float planar, 48 kHz (OBS)", 2, 48000, 1024,
         fxbeat::SampleFormat::Float32, true},
        {"441 frames, 2 ch 16-bit interleaved, 44.1 kHz (10 ms)", 2, 44100, 441,
         fxbeat::SampleFormat::Int16, false},
        {"4096 frames, 8 ch float interleaved, 192 kHz", 8, 192000, 4096,
         fxbeat::SampleFormat::Float32, false},
    };
    for (const Case& c : cases) {
        std::vector<float> data(c.frames * static_cast<std::size_t>(c.channels), 0.25f);
        std::vector<std::int16_t> pcm(data.size(), 1000);
        // The array holds at most eight channels, one pointer to each channel's block of c.frames
        // values in data.
        const void* planes[8];
        for (int ch = 0; ch < c.channels; ++ch) planes[ch] = data.data() + ch * c.frames;
        fxbeat::BeatFollower follower(fxbeat::FollowerSettings{},
                                      fxbeat::BeatFollower::Worker::Manual);
        std::vector<double> ns;
        const int rounds = quick ? 200 : 20000;
        for (int r = 0; r < rounds; ++r) {
            // Each push is stamped one buffer later than the one before, so the follower sees
            // continuous audio.
            const double at = r * static_cast<double>(c.frames) / c.rate;
            const double t0 = bench::threadCpuSeconds();
            if (c.planar) {
                follower.pushPlanar(planes, c.format, c.channels, c.rate, c.frames, at);
            } else if (c.format == fxbeat::SampleFormat::Int16) {
                follower.pushInterleaved(pcm.data(), c.format, c.channels, c.rate, c.frames, at);
            } else {
                follower.pushInterleaved(data.data(), c.format, c.channels, c.rate, c.frames, at);
            }
            // Stored in nanoseconds; the table divides by 1000 to print microseconds.
            ns.push_back((bench::threadCpuSeconds() - t0) * 1e9);
            // Every 64th round runs the worker's side, so the pushes keep meeting a ring that is
            // being emptied.
            if (r % 64 == 63) follower.drain();  // not timed: the worker's side
        }
        line("| %s | %.1f us | %.1f us | %.1f us |", c.name, beattest::quantile(ns, 0.5) / 1000,
             beattest::quantile(ns, 0.99) / 1000, beattest::quantile(ns, 1.0) / 1000);
    }
    blank();
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a.rfind("--summary_dir=", 0) == 0) {
            // 14 is the length of "--summary_dir=", so the rest of the argument is the directory.
            dir = a.substr(14);
        } else {
            std::fprintf(stderr, "bench_beat_follower: unknown argument %s\n", argv[i]);
            std::fprintf(stderr, "usage: bench_beat_follower [--quick] [--summary_dir=DIR]\n");
            return 2;
        }
    }
    aubioStudy(quick);
    onsetStudy(quick);
    followerFigures(quick);
    trackerCost(quick);
    audioSideCost(quick);
    // The file is written only after every study has printed. A failure to open, write or close it
    // returns 1; an unknown argument returns 2 earlier.
    if (!dir.empty()) {
        const std::string path = dir + "/beat-follower.md";
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr || std::fputs(out.c_str(), f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_beat_follower: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
