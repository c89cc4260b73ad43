// Command line of wisptrail-render.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DemoClip.h"

namespace render {

// A problem with the user's input: printed as one line, exit code 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Limits on sizes and frame rates that the tool accepts.
constexpr int kMaxSide = 8192;
constexpr double kMinFps = 10.0;  // the module clamps its fixed step to 0.1 s
constexpr double kMaxFps = 240.0;

struct Options {
    std::string input;         // empty: the built-in demo clip
    std::string output;        // .png pattern, .gif or .mp4; may be empty with a contact sheet
    std::string contactSheet;  // .png
    std::string modulePath;    // empty: next to the executable
    int width = 0;             // --size; 0: the input's size
    int height = 0;
    double fps = 0.0;        // 0: the input's rate (30 for pictures and the demo)
    double duration = -1.0;  // seconds; <0: whole input (10 s for the demo)
    double sheetAt = -1.0;   // time of the contact-sheet frame; <0: automatic
    DemoScreen screen = DemoScreen::Transparent;
    std::vector<std::pair<std::string, std::string>> sets;  // --set NAME=VALUE, in order
    double bpm = 0.0;                                       // 0: no tempo sent
    std::string audio;          // --audio: the music whose beat is followed (and muxed in)
    std::string beatsOut;       // --beats-out: the beats followed, one a line
    double tempoLowest = 90.0;  // --tempo-range: the followed tempo is folded into it
    double tempoHighest = 180.0;
    std::vector<double> freezeAt;
    bool listParams = false;
    bool quiet = false;
    bool help = false;
};

// Parses argv; throws InputError with a one-line message on bad usage.
Options parseOptions(int argc, char** argv);

// Strict number parsing: the whole text must be one finite number.
bool parseNumber(const std::string& text, double& value);

const char* usageText();

}  // namespace render
