// A drum loop played to a beat follower, faster than real time with exact timestamps, and the
// frames a host draws meanwhile: before each frame the audio up to the frame's time is pushed
// and drained, the follower's grid goes to a TempoClock, and what the clock sends goes to a
// model of the module's beat (tests/support/ModuleBeat.h). What comes out is what a user would
// judge: when the beat information starts, the tempo sent, how far the sent phase is from the
// music's, and which frames flash against the kicks.
#pragma once

#include <cstddef>
#include <vector>

#include "beat/BeatFollower.h"
#include "tests/support/DrumLoop.h"

namespace beattest {

enum class Feed { InterleavedFloat, InterleavedInt16, PlanarFloat };

struct FollowOptions {
    double fps = 60000.0 / 1001.0;
    double blockSeconds = 0.01;  // audio a push
    Feed feed = Feed::InterleavedFloat;
    double judgeFrom = 10.0;  // tempo, phase and flashes judged from here on...
    double judgeTo = 1e300;   // ...to here
    fxbeat::TempoRange range;
};

struct FollowFigures {
    double firstInfo = -1.0;  // time of the first frame with beat information; -1: none
    // From judgeFrom to judgeTo:
    double worstBpmError = 0.0;        // |sent bpm - the music's|, largest
    std::vector<double> phaseErrors;   // |sent phase - the music's| at each frame, seconds
    std::vector<double> flashOffsets;  // flash frame time - its kick, seconds
    int kicks = 0;
    int missed = 0;               // kicks without a flash
    int doubled = 0;              // kicks with more than one
    int extra = 0;                // flashes near no beat of the music
    std::vector<double> flashes;  // every flash frame's time
};

// Plays `loop` and judges the frames against its beats (loop.beats()) and kicks (loop.kicks()).
FollowFigures followLoop(const fxtest::DrumLoop& loop, const FollowOptions& options);

// The p-th quantile (0..1) of `values` (sorted copy), 0 when empty.
double quantile(std::vector<double> values, double p);

}  // namespace beattest
