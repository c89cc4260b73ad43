// Kick to flash on screen in OBS (bench_obs_scene --beat): OBS's core must be started with its
// OpenGL renderer, its audio, our plug-in and OBS's image source and media source loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ObsCanvas.h"

struct KickToFlashResult {
    std::uint32_t lagged = 0;       // frames OBS missed while the music played
    std::uint32_t frames = 0;       // frames OBS put out meanwhile
    double cpuPerSecond = 0.0;      // process CPU seconds per second of music
    int kicks = 0;                  // judged: from 5 s of music on
    int missed = 0;                 // kicks with no flash between their neighbours' middles
    int doubled = 0;                // kicks with two or more
    std::vector<double> latencies;  // first flash frame's time - kick's time, seconds
    double median = 0.0, p05 = 0.0, p95 = 0.0, p95Magnitude = 0.0;
    std::vector<double> flashes;  // every flash frame's time after the music's first sample
};

// Resets OBS's canvas to `canvas` (NV12 output), plays `seconds` of a 128 BPM loop and measures.
// With `music` (a file ffmpeg reads) it plays that instead, for `seconds` or to its end, and
// only the flashes are known (no kicks are judged). False (and a message on the standard error
// stream) when it cannot.
bool measureKickToFlash(const ObsCanvas& canvas, double seconds, const std::string& music,
                        KickToFlashResult& out);
