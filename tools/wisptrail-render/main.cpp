// wisptrail-render: runs the Vyr FX Wisptrail module over a clip from the command line. The
// module is loaded and driven through plugMain only, exactly as a host does (host/).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ContactSheet.h"
#include "Image.h"
#include "Options.h"
#include "Params.h"
#include "Progress.h"
#include "Sinks.h"
#include "Sources.h"
#include "host/HeadlessGl.h"
#include "host/HostFrameStep.h"
#include "host/ModuleSearch.h"
#include "host/PluginHost.h"

#ifndef WISPTRAIL_MODULE_FILE_NAME
#define WISPTRAIL_MODULE_FILE_NAME "VyrFXWisptrail.so"
#endif
// The path from the installed program's folder to the installed module's folder.
#ifndef WISPTRAIL_MODULE_DIR_FROM_BINDIR
#error "WISPTRAIL_MODULE_DIR_FROM_BINDIR is the path from the program's folder to the module's"
#endif

namespace render {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int sig) {
    gStopSignal = sig;
}

struct Interrupted {};

// A failure of the machine rather than of the user's input (no GL context, a refused frame).
struct ToolFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A dead ffmpeg shows as a failed write with its own error line, not as a silent exit.
    std::signal(SIGPIPE, SIG_IGN);
}

void checkStop() {
    if (gStopSignal != 0) throw Interrupted{};
}

// The program's own file; one in the working folder when the system does not say.
std::string executablePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./wisptrail-render";
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string fixed1(double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", a);
    return buf;
}
std::string general(double a, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, a);
    return buf;
}

void flipRows(const std::uint8_t* src, int width, int height, std::uint8_t* dst) {
    const std::size_t row = static_cast<std::size_t>(width) * 4u;
    for (int y = 0; y < height; ++y) {
        std::copy(src + static_cast<std::size_t>(y) * row,
                  src + static_cast<std::size_t>(y + 1) * row,
                  dst + static_cast<std::size_t>(height - 1 - y) * row);
    }
}

// The module, loaded and described through plugMain; unloaded (after every instance is gone)
// when this goes out of scope.
struct ModuleSession {
    std::string path;
    fxhost::PluginHost host;
    fxhost::PluginDescription description;

    ModuleSession() = default;
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;
    ~ModuleSession() { host.unload(); }

    const std::vector<fxhost::ParameterInfo>& params() const { return description.parameters; }
};

// Without --module: the module next to the program (the build tree), else the installed one.
std::string defaultModulePath() {
    const std::string program = executablePath();
    const std::string candidates[] = {
        fxhost::defaultModuleFolder(program, ".") + "/" + WISPTRAIL_MODULE_FILE_NAME,
        fxhost::defaultModuleFolder(program, WISPTRAIL_MODULE_DIR_FROM_BINDIR) + "/" +
            WISPTRAIL_MODULE_FILE_NAME};
    for (const std::string& c : candidates) {
        if (access(c.c_str(), F_OK) == 0) return c;
    }
    throw InputError("no plug-in module: neither '" + candidates[0] + "' nor '" + candidates[1] +
                     "' exists (name one with --module PATH)");
}

void loadModule(const Options& opt, ModuleSession& module) {
    module.path = opt.modulePath.empty() ? defaultModulePath() : opt.modulePath;
    if (!module.host.load(module.path)) {
        throw InputError("cannot load module '" + module.path + "': " + module.host.error());
    }
    if (!module.host.describe(module.description)) {
        throw InputError("module '" + module.path +
                         "' does not answer as an FFGL plug-in: " + module.host.error());
    }
}

// What the command line asks of the module, every value checked before any work starts.
struct Requests {
    std::vector<ParamAssignment> assignments;
    const fxhost::ParameterInfo* freeze = nullptr;  // --freeze-at: the "Freeze Echo" event
    const fxhost::ParameterInfo* look = nullptr;    // --contact-sheet: the "Style" option
    std::vector<std::uint32_t> pressed;  // events switched on, switched off after frame 0

    std::size_t looks() const { return look != nullptr ? look->elementValues.size() : 0; }
};

Requests checkRequests(const Options& opt, const std::vector<fxhost::ParameterInfo>& params) {
    Requests r;
    for (const auto& [name, value] : opt.sets) {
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
        if (params[a.index].type == fxhost::kTypeEvent && a.value > 0.5f) {
            r.pressed.push_back(a.index);
        }
    }
    return r;
}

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

Clip openClip(const Options& opt, const Requests& requests) {
    Clip c;
    const double pictureFps = opt.fps > 0.0 ? opt.fps : 30.0;
    const int demoW = opt.width > 0 ? opt.width : 640;
    const int demoH = opt.height > 0 ? opt.height : 360;
    c.source = openSource(opt, demoW, demoH, pictureFps, opt.duration);
    c.fps = c.source->nativeFps() > 0.0 ? c.source->nativeFps() : pictureFps;
    c.outW = opt.width > 0 ? opt.width : c.source->width();
    c.outH = opt.height > 0 ? opt.height : c.source->height();
    c.frames = c.source->frameCount();
    if (opt.duration > 0.0) {
        int limit = std::max(1, static_cast<int>(std::lround(opt.duration * c.fps)));
        c.frames = c.frames < 0 ? limit : std::min(c.frames, limit);
    }
    c.frameLimit = c.frames < 0 ? INT_MAX : c.frames;

    if (requests.look != nullptr) {
        c.sheetFrame =
            static_cast<int>(std::lround((opt.sheetAt >= 0.0 ? opt.sheetAt : 2.0) * c.fps));
        if (c.frames > 0) c.sheetFrame = std::min(c.sheetFrame, c.frames - 1);
        if (opt.sheetAt < 0.0 && c.frames > 0 && c.sheetFrame > (c.frames - 1) / 2 &&
            c.frames < static_cast<int>(4.0 * c.fps)) {
            c.sheetFrame = (c.frames - 1) / 2;
        }
    }
    for (double t : opt.freezeAt) c.freezeFrames.insert(static_cast<int>(std::lround(t * c.fps)));
    return c;
}

// Where the frames go: the clip's output and the contact sheet, opened (and so checked for
// writability) before the GL work starts. Both are removed again unless the run completes.
struct Outputs {
    std::unique_ptr<FrameSink> sink;
    TempFile sheetFile;
};

void openOutputs(const Options& opt, const Clip& clip, const Requests& requests, Outputs& out) {
    if (!opt.output.empty())
        out.sink = openSink(opt.output, clip.outW, clip.outH, clip.fps, clip.frames);
    if (requests.look != nullptr) {
        out.sheetFile = TempFile(opt.contactSheet);
        out.sheetFile.touch();
    }
}

// Everything that lives in the GL context, torn down explicitly while it is current: instance
// 0 renders the clip; one more per look for the contact sheet (without a clip output, only
// those).
struct GlSession {
    fxhost::HeadlessGl context;
    fxhost::HostTexture input;
    fxhost::HostFramebuffer output;
    std::vector<fxhost::PluginInstance> instances;
    std::vector<fxhost::HostFrameStep> steps;  // one per instance
    std::size_t firstLook = 0;                 // instances[i] shows look i + firstLook - 1

    GlSession() = default;
    GlSession(const GlSession&) = delete;
    GlSession& operator=(const GlSession&) = delete;

    bool isClipInstance(std::size_t i) const { return i + firstLook == 0; }

    void open(const ModuleSession& module, const Requests& requests, const Clip& clip,
              bool withClipOutput) {
        if (!context.create(4, 1)) {
            throw ToolFailure("cannot create an OpenGL 4.1 context: " + context.error());
        }
        const fxhost::HostGl& g = context.gl();
        if (!input.create(g, fxhost::PixelFormat::Rgba8,
                          static_cast<std::uint32_t>(clip.source->width()),
                          static_cast<std::uint32_t>(clip.source->height()), nullptr) ||
            !output.create(g, static_cast<std::uint32_t>(clip.outW),
                           static_cast<std::uint32_t>(clip.outH))) {
            throw ToolFailure("cannot create the input texture or the output framebuffer");
        }
        g.glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer());
        g.glViewport(0, 0, clip.outW, clip.outH);
        const fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(clip.outW),
                                          static_cast<std::uint32_t>(clip.outH)};

        firstLook = withClipOutput ? 0 : 1;
        const std::size_t count = (withClipOutput ? 1 : 0) + requests.looks();
        instances.resize(count);
        steps.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            fxhost::PluginInstance& inst = instances[i];
            if (!inst.instantiate(module.host, viewport)) {
                throw InputError("module '" + module.path +
                                 "' failed to instantiate: " + inst.error());
            }
            steps[i].reserveEvents(module.params().size());
            for (const ParamAssignment& a : requests.assignments) {
                bool ok = a.isText ? inst.setText(a.index, a.text.c_str())
                                   : inst.setFloat(a.index, a.value);
                if (!ok) {
                    throw InputError("the module refused the value for \"" +
                                     module.params()[a.index].name + "\"");
                }
            }
            if (!isClipInstance(i)) {
                inst.setFloat(requests.look->index,
                              requests.look->elementValues[i + firstLook - 1]);
            }
        }
    }

    void release() {
        if (!context.valid()) return;
        for (fxhost::PluginInstance& i : instances) i.deinstantiate();
        instances.clear();
        input.release(context.gl());
        output.release(context.gl());
        context.release();
    }
};

// The frame loop: each input frame through every instance that still has work, the clip's
// frames to the sink, each look's sheet frame kept. Returns the number of input frames used.
int renderFrames(const Options& opt, const Requests& requests, Clip& clip, Outputs& outputs,
                 GlSession& gl, std::vector<Image>& sheetFrames, Progress& progress) {
    const fxhost::HostGl& g = gl.context.gl();
    Image in, out;
    std::vector<std::uint8_t> upload, readback;
    out.resize(clip.outW, clip.outH);
    const bool wantMain = outputs.sink != nullptr;
    const bool hasLooks = requests.looks() > 0;
    int done = 0;
    for (int f = 0; f < clip.frameLimit; ++f) {
        checkStop();
        const bool wantSheet = hasLooks && f <= clip.sheetFrame;
        if (!wantMain && !wantSheet) break;
        if (!clip.source->next(in)) {
            if (f == 0) throw InputError("the input has no frames");
            break;
        }
        checkStop();
        premultiply(in);
        upload.resize(in.rgba.size());
        flipRows(in.rgba.data(), in.width, in.height, upload.data());
        gl.input.upload(g, upload.data());

        fxhost::HostFrame frame = fxhost::hostFrame(gl.input, gl.output);
        frame.seconds = f / clip.fps;
        frame.bpm = opt.bpm;
        const bool freezeNow = clip.freezeFrames.count(f) != 0;
        for (std::size_t i = 0; i < gl.instances.size(); ++i) {
            const bool isMain = gl.isClipInstance(i);
            if (isMain ? !wantMain : !wantSheet) continue;
            fxhost::HostFrameStep& step = gl.steps[i];
            // Events set on the command line were sent with the other values; they last the
            // first frame only.
            if (f == 0) {
                for (std::uint32_t e : requests.pressed) step.raiseEvent(e);
            }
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
                    sheetFrames[i + gl.firstLook - 1] = out;
                }
            }
        }
        ++done;
        progress.update(done);
    }
    checkStop();
    return done;
}

// The clip's output renamed into place, the contact sheet built and written.
void commitOutputs(const Requests& requests, Outputs& outputs,
                   const std::vector<Image>& sheetFrames) {
    if (outputs.sink) outputs.sink->commit();
    if (requests.looks() > 0) {
        for (const Image& frame : sheetFrames) {
            if (frame.rgba.empty()) throw ToolFailure("the clip ended before the sheet frame");
        }
        Image sheet = buildContactSheet(sheetFrames, requests.look->elementNames);
        std::string error;
        if (!writePng(outputs.sheetFile.path(), sheet, error)) throw InputError(error);
        outputs.sheetFile.keep();
    }
}

std::string summaryLine(const Options& opt, const Clip& clip, int done, double seconds) {
    std::string summary = "wisptrail-render: " + std::to_string(done) + " frame" +
                          (done == 1 ? "" : "s") + " of " + clip.source->describe + " at " +
                          std::to_string(clip.outW) + "x" + std::to_string(clip.outH) + ", " +
                          general(clip.fps, 6) + " fps, in " + fixed1(seconds) + " s (" +
                          fixed1(done / std::max(seconds, 1e-6)) + " fps)";
    if (!opt.output.empty()) summary += " -> " + opt.output;
    if (!opt.contactSheet.empty())
        summary += (opt.output.empty() ? " -> " : ", ") + opt.contactSheet;
    return summary;
}

int run(int argc, char** argv) {
    Options opt = parseOptions(argc, argv);
    if (opt.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    installSignalHandlers();

    // The module, described through plugMain before anything else is opened. Declared first,
    // so that it is unloaded last, after the GL session let its instances go.
    ModuleSession module;
    loadModule(opt, module);
    if (opt.listParams) {
        std::printf("%s: %zu parameters\n", module.description.name.c_str(),
                    module.params().size());
        std::fputs(formatParamTable(module.params()).c_str(), stdout);
        return 0;
    }
    const Requests requests = checkRequests(opt, module.params());

    // The folders the outputs go into, made (and checked writable) before any work starts;
    // removed again if the run fails, after the outputs in them (declared later) are gone.
    OutputFolders folders;
    if (!opt.output.empty()) folders.prepare(opt.output);
    if (!opt.contactSheet.empty()) folders.prepare(opt.contactSheet);

    Clip clip = openClip(opt, requests);
    Outputs outputs;
    openOutputs(opt, clip, requests, outputs);

    // Fixed step of 1/fps: the module reads this once, at its first frame in the process.
    setenv("FXVYR_FIXED_DT", general(1.0 / clip.fps, 17).c_str(), 1);

    // GL work: released explicitly, on success and on every failure, while the context is
    // current and before the module is unloaded.
    GlSession gl;
    std::vector<Image> sheetFrames(requests.looks());
    Progress progress;
    int done = 0;
    try {
        gl.open(module, requests, clip, outputs.sink != nullptr);
        const int total = clip.frames < 0 ? -1 : (outputs.sink ? clip.frames : clip.sheetFrame + 1);
        progress.start(total, opt.quiet);
        done = renderFrames(opt, requests, clip, outputs, gl, sheetFrames, progress);
        commitOutputs(requests, outputs, sheetFrames);
    } catch (...) {
        gl.release();
        throw;
    }
    gl.release();
    folders.keep();
    progress.finish(summaryLine(opt, clip, done, progress.elapsedSeconds()));
    return 0;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
    using namespace render;
    try {
        return run(argc, argv);
    } catch (const InputError& e) {
        std::fprintf(stderr, "wisptrail-render: error: %s\n", e.what());
        return 2;
    } catch (const Interrupted&) {
        std::fprintf(stderr, "\nwisptrail-render: interrupted; partial output removed\n");
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wisptrail-render: failed: %s\n", e.what());
        return 1;
    }
}
