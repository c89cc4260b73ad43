/*
 * Carries one render run through stages the caller calls in order: checkRequests checks the
 * command-line requests against the module's parameters, openClip fixes size, rate and frame
 * counts, openOutputs opens the video sink and creates the sheet file, renderFrames pushes each
 * source frame through GL and the module instances, and commitOutputs finalises the sink and
 * writes the contact sheet. Requests and Clip carry what the stages share; sheetFrames gets one
 * image per look during rendering and is checked for gaps before the sheet is built.
 */
#include "FrameLoop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "ContactSheet.h"
#include "Stop.h"

namespace render {
namespace {

// Reverses row order between top-down images and the bottom-up rows of OpenGL textures; src and
// dst must not overlap.
void flipRows(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t row = static_cast<std::size_t>(width) * 4u;
    for (int y = 0; y < height; ++y) {
        std::copy(src + static_cast<std::size_t>(y) * row,
                  src + static_cast<std::size_t>(y + 1) * row,
                  dst + static_cast<std::size_t>(height - 1 - y) * row);
    }
}

}  // namespace

Requests checkRequests(const Options& opt, const std::vector<fxhost::ParameterInfo>& params) {
    Requests r;
    for (const auto& [name, value] : opt.sets) {
        // One --set may yield several assignments, so all of them are appended.
        std::vector<ParamAssignment> a = parseAssignment(params, name, value);
        r.assignments.insert(r.assignments.end(), a.begin(), a.end());
    }
    if (!opt.freezeAt.empty()) {
        r.freeze = findParam(params, "Freeze Echo");
        if (r.freeze == nullptr || r.freeze->type != fxhost::kTypeEvent) {
            throw InputError("--freeze-at: the module has no \"Freeze Echo\" event");
        }
    }
    if (!opt.contactSheet.empty()) {
        r.look = findParam(params, "Style");
        if (r.look == nullptr || r.look->type != fxhost::kTypeOption ||
            r.look->elementValues.empty()) {
            throw InputError("--contact-sheet: the module has no \"Style\" option");
        }
        if (outputKindOf(opt.contactSheet) != OutputKind::SinglePng) {
            throw InputError("--contact-sheet: '" + opt.contactSheet + "' is not a .png file name");
        }
    }
    if (opt.output.empty() && opt.contactSheet.empty()) {
        throw InputError("nothing to write: give -o OUTPUT and/or --contact-sheet FILE.png");
    }
    if (!opt.output.empty()) outputKindOf(opt.output);
    for (const ParamAssignment& a : r.assignments) {
        // Event parameters set above 0.5 count as pressed; renderFrames raises them on frame 0
        // only.
        if (params[a.index].type == fxhost::kTypeEvent && a.value > 0.5f) {
            r.pressed.push_back(a.index);
        }
    }
    return r;
}

Clip openClip(const Options& opt, const Requests& requests) {
    Clip c;
    // Defaults: 30 frames per second and a 640 x 360 picture when none is given.
    const double pictureFps = opt.fps > 0.0 ? opt.fps : 30.0;
    const int demoW = opt.width > 0 ? opt.width : 640;
    const int demoH = opt.height > 0 ? opt.height : 360;
    c.source = openSource(opt, demoW, demoH, pictureFps, opt.duration);
    // A source's own frame rate wins over the requested one.
    c.fps = c.source->nativeFps() > 0.0 ? c.source->nativeFps() : pictureFps;
    c.outW = opt.width > 0 ? opt.width : c.source->width();
    c.outH = opt.height > 0 ? opt.height : c.source->height();
    c.frames = c.source->frameCount();
    // A negative frame count means the source does not know its length; a duration then sets it,
    // e.g. 2.5 s at 30 fps gives 75, and a known count is only ever shortened.
    if (opt.duration > 0.0) {
        int limit = std::max(1, static_cast<int>(std::lround(opt.duration * c.fps)));
        c.frames = c.frames < 0 ? limit : std::min(c.frames, limit);
    }
    // With an unknown length the loop runs until the source runs out.
    c.frameLimit = c.frames < 0 ? INT_MAX : c.frames;

    if (requests.look != nullptr) {
        // The sheet frame defaults to 2 seconds in; in a clip shorter than 4 seconds that lands
        // past its middle, it moves to the middle: 90 frames at 30 fps give (90 - 1) / 2 = 44
        // instead of 60.
        c.sheetFrame =
            static_cast<int>(std::lround((opt.sheetAt >= 0.0 ? opt.sheetAt : 2.0) * c.fps));
        if (c.frames > 0) c.sheetFrame = std::min(c.sheetFrame, c.frames - 1);
        if (opt.sheetAt < 0.0 && c.frames > 0 && c.sheetFrame > (c.frames - 1) / 2 &&
            c.frames < static_cast<int>(4.0 * c.fps)) {
            c.sheetFrame = (c.frames - 1) / 2;
        }
    }
    // Freeze times become rounded frame numbers; the set merges times that land on the same frame.
    for (double t : opt.freezeAt) c.freezeFrames.insert(static_cast<int>(std::lround(t * c.fps)));
    return c;
}

void openOutputs(const Options& opt, const Clip& clip, const Requests& requests, Outputs& out) {
    if (!opt.output.empty())
        out.sink = openSink(opt.output, clip.outW, clip.outH, clip.fps, clip.frames, opt.audio);
    if (requests.look != nullptr) {
        // The sheet file is created before rendering starts; commitOutputs calls keep only after
        // the PNG is written.
        out.sheetFile = TempFile(opt.contactSheet);
        out.sheetFile.touch();
    }
}

int renderFrames(const Options& opt, const Requests& requests, Clip& clip, Outputs& outputs,
                 GlSession& gl, std::vector<Image>& sheetFrames, Progress& progress,
                 MusicBeat* music) {
    const fxhost::HostGl& g = gl.context.gl();
    Image in, out;
    std::vector<std::uint8_t> upload, readback;
    out.resize(clip.outW, clip.outH);
    const bool wantMain = outputs.sink != nullptr;
    const bool hasLooks = requests.looks() > 0;
    int done = 0;
    for (int f = 0; f < clip.frameLimit; ++f) {
        checkStop();
        // Without a video sink the loop ends right after the sheet frame.
        const bool wantSheet = hasLooks && f <= clip.sheetFrame;
        if (!wantMain && !wantSheet) break;
        if (!clip.source->next(in)) {
            if (f == 0) throw InputError("the input has no frames");
            break;
        }
        checkStop();
        // Frames are premultiplied and flipped before upload, matching what buildContactSheet and
        // the sink get back after readback.
        premultiply(in);
        upload.resize(in.rgba.size());
        flipRows(in.rgba.data(), in.width, in.height, upload.data());
        gl.input.upload(g, upload.data());

        fxhost::HostFrame frame = fxhost::hostFrame(gl.input, gl.output);
        frame.seconds = f / clip.fps;
        // Beat fields are filled only when the music tracker sends them; otherwise the frame keeps
        // what hostFrame set.
        if (music != nullptr) {
            const fxhost::BeatInfo beat = music->frame(frame.seconds, 1.0 / clip.fps);
            if (beat.send) {
                frame.bpm = static_cast<double>(beat.bpm);
                frame.barPhase = beat.barPhase;
            }
        } else {
            frame.bpm = opt.bpm;
        }
        const bool freezeNow = clip.freezeFrames.count(f) != 0;
        for (std::size_t i = 0; i < gl.instances.size(); ++i) {
            const bool isMain = gl.isClipInstance(i);
            // Instances whose output nobody needs on this frame are not run.
            if (isMain ? !wantMain : !wantSheet) continue;
            fxhost::HostFrameStep& step = gl.steps[i];
            // Events set on the command line were sent with the other values; they last the
            // first frame only.
            if (f == 0) {
                for (std::uint32_t e : requests.pressed) step.raiseEvent(e);
            }
            // freeze is set whenever freezeFrames is non-empty, since both come from the same
            // --freeze-at option and checkRequests rejects a module without the event.
            if (freezeNow) step.raiseEvent(requests.freeze->index);
            if (!step.run(g, gl.instances[i], frame)) {
                throw ToolFailure("the module refused frame " + std::to_string(f));
            }
            // A video may end before its announced length: then the sheet keeps each look's
            // latest frame, so it is read back every frame.
            if (isMain || f == clip.sheetFrame || (!clip.source->countExact() && wantSheet)) {
                gl.output.readRgba8(g, readback);
                flipRows(readback.data(), clip.outW, clip.outH, out.rgba.data());
                if (isMain) {
                    outputs.sink->write(out);
                } else {
                    // Maps instance i to its look's slot in sheetFrames.
                    sheetFrames[i + gl.firstLook - 1] = out;
                }
            }
        }
        // Counts source frames consumed, for progress and the return value.
        ++done;
        progress.update(done);
    }
    checkStop();
    return done;
}

void commitOutputs(const Requests& requests, Outputs& outputs,
                   const std::vector<Image>& sheetFrames) {
    if (outputs.sink) outputs.sink->commit();
    if (requests.looks() > 0) {
        for (const Image& frame : sheetFrames) {
            // An empty image means that look was never read back, which happens when the source
            // ended before the sheet frame.
            if (frame.rgba.empty()) throw ToolFailure("the clip ended before the sheet frame");
        }
        Image sheet = buildContactSheet(sheetFrames, requests.look->elementNames);
        std::string error;
        if (!writePng(outputs.sheetFile.path(), sheet, error)) throw InputError(error);
        outputs.sheetFile.keep();
    }
}

}  // namespace render
