// The render itself, apart from the command line: what the command line asks of the module
// (checked before any work), the clip with the frames to render, the outputs, and the frame
// loop that runs every input frame through the module's instances into the outputs.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "GlSession.h"
#include "Image.h"
#include "MusicBeat.h"
#include "Options.h"
#include "Params.h"
#include "Progress.h"
#include "Sinks.h"
#include "Sources.h"

namespace render {

// What the command line asks of the module, every value checked before any work starts.
struct Requests {
    std::vector<ParamAssignment> assignments;
    const fxhost::ParameterInfo* freeze = nullptr;  // --freeze-at: the "Freeze Echo" event
    const fxhost::ParameterInfo* look = nullptr;    // --contact-sheet: the "Style" option
    std::vector<std::uint32_t> pressed;  // events switched on, switched off after frame 0

    std::size_t looks() const { return look != nullptr ? look->elementValues.size() : 0; }
};

// Checks every --set value, event and output name against the module's parameters; throws
// InputError.
Requests checkRequests(const Options& opt, const std::vector<fxhost::ParameterInfo>& params);

// The input, and from it the size, the rate and which frames to render.
struct Clip {
    std::unique_ptr<FrameSource> source;
    double fps = 0.0;
    int outW = 0;  // the output size
    int outH = 0;
    int frames = -1;  // -1: until the input ends
    int frameLimit = INT_MAX;
    int sheetFrame = -1;  // the frame the contact sheet shows; -1: no sheet
    std::set<int> freezeFrames;
};

// Opens the input and decides the size, the rate and the frames; throws InputError.
Clip openClip(const Options& opt, const Requests& requests);

// Where the frames go: the clip's output and the contact sheet, opened (and so checked for
// writability) before the GL work starts. Both are removed again unless the run completes.
struct Outputs {
    std::unique_ptr<FrameSink> sink;
    TempFile sheetFile;
};

void openOutputs(const Options& opt, const Clip& clip, const Requests& requests, Outputs& out);

// The frame loop: each input frame through every instance that still has work, the clip's
// frames to the sink, each look's sheet frame kept. Returns the number of input frames used.
// With `music` (--audio) each frame sends the music's beat, else --bpm's steady tempo.
int renderFrames(const Options& opt, const Requests& requests, Clip& clip, Outputs& outputs,
                 GlSession& gl, std::vector<Image>& sheetFrames, Progress& progress,
                 MusicBeat* music);

// The clip's output renamed into place, the contact sheet built and written.
void commitOutputs(const Requests& requests, Outputs& outputs,
                   const std::vector<Image>& sheetFrames);

}  // namespace render
