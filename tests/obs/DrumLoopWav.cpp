// Writes a drum loop made by the tests' generator (tests/support/DrumLoop.h) as a WAV, for the
// test that runs the real OBS application with a media source as the filter's beat source.
//
//   vyrfx_obs_drum_loop_wav <out.wav> <bpm> <seconds>     exit 0: written; 1: not; 2: bad input
#include <cstdio>
#include <cstdlib>

#include "tests/support/DrumLoop.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <out.wav> <bpm> <seconds>\n", argv[0]);
        return 2;
    }
    const double bpm = std::atof(argv[2]);
    const double seconds = std::atof(argv[3]);
    if (!(bpm > 0.0 && bpm < 1000.0) || !(seconds > 0.0 && seconds < 3600.0)) {
        std::fprintf(stderr, "%s: a tempo and a length in seconds, please\n", argv[0]);
        return 2;
    }
    fxtest::DrumLoop loop(48000, 2);
    loop.play(bpm, static_cast<int>(seconds * bpm / 60.0));
    if (!loop.writeWav(argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
