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
#include "host/PluginHost.h"

#ifndef WISPTRAIL_MODULE_FILE_NAME
#define WISPTRAIL_MODULE_FILE_NAME "VyrFXWisptrail.so"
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

std::string executableDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<ParamInfo> toParamTable(const fxhost::PluginDescription& d) {
    std::vector<ParamInfo> table;
    for (const fxhost::ParameterInfo& p : d.parameters) {
        ParamInfo q;
        q.index = p.index;
        q.name = p.name;
        q.type = p.type;
        q.defaultValue = p.defaultValue;
        q.defaultText = p.defaultText;
        q.min = p.rangeMin;
        q.max = p.rangeMax;
        q.group = p.group;
        q.optionNames = p.elementNames;
        q.optionValues = p.elementValues;
        table.push_back(q);
    }
    return table;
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

// Everything that lives in the GL context, torn down explicitly while it is current.
struct GlSession {
    fxhost::HeadlessGl context;
    fxhost::HostTexture input;
    fxhost::HostFramebuffer output;
    std::vector<fxhost::PluginInstance> instances;

    void release() {
        if (!context.valid()) return;
        for (fxhost::PluginInstance& i : instances) i.deinstantiate();
        instances.clear();
        input.release(context.gl());
        output.release(context.gl());
        context.release();
    }
};

int run(int argc, char** argv) {
    Options opt = parseOptions(argc, argv);
    if (opt.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    installSignalHandlers();

    // The module, described through plugMain before anything else is opened.
    std::string modulePath = opt.modulePath.empty()
                                 ? executableDir() + "/" + WISPTRAIL_MODULE_FILE_NAME
                                 : opt.modulePath;
    fxhost::PluginHost host;
    if (!host.load(modulePath)) {
        throw InputError("cannot load module '" + modulePath + "': " + host.error());
    }
    struct Unload {
        fxhost::PluginHost& h;
        ~Unload() { h.unload(); }
    } unloadAtEnd{host};
    fxhost::PluginDescription description;
    if (!host.describe(description)) {
        throw InputError("module '" + modulePath +
                         "' does not answer as an FFGL plug-in: " + host.error());
    }
    const std::vector<ParamInfo> params = toParamTable(description);
    if (opt.listParams) {
        std::printf("%s: %zu parameters\n", description.name.c_str(), params.size());
        std::fputs(formatParamTable(params).c_str(), stdout);
        return 0;
    }

    // Every value is checked before any work starts.
    std::vector<ParamAssignment> assignments;
    for (const auto& [name, value] : opt.sets) {
        std::vector<ParamAssignment> a = parseAssignment(params, name, value);
        assignments.insert(assignments.end(), a.begin(), a.end());
    }
    const ParamInfo* freeze = nullptr;
    if (!opt.freezeAt.empty()) {
        freeze = findParam(params, "Freeze Echo");
        if (freeze == nullptr || freeze->type != kTypeEvent) {
            throw InputError("--freeze-at: the module has no \"Freeze Echo\" event");
        }
    }
    const ParamInfo* look = nullptr;
    if (!opt.contactSheet.empty()) {
        look = findParam(params, "Style");
        if (look == nullptr || look->type != kTypeOption || look->optionValues.empty()) {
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

    // The folders the outputs go into, made (and checked writable) before any work starts;
    // removed again if the run fails.
    OutputFolders folders;
    if (!opt.output.empty()) folders.prepare(opt.output);
    if (!opt.contactSheet.empty()) folders.prepare(opt.contactSheet);

    // The input, and from it the size, the rate and the number of frames.
    const double pictureFps = opt.fps > 0.0 ? opt.fps : 30.0;
    const int demoW = opt.width > 0 ? opt.width : 640;
    const int demoH = opt.height > 0 ? opt.height : 360;
    std::unique_ptr<FrameSource> source = openSource(opt, demoW, demoH, pictureFps, opt.duration);
    const double fps = source->nativeFps() > 0.0 ? source->nativeFps() : pictureFps;
    const int outW = opt.width > 0 ? opt.width : source->width();
    const int outH = opt.height > 0 ? opt.height : source->height();
    int frames = source->frameCount();
    if (opt.duration > 0.0) {
        int limit = std::max(1, static_cast<int>(std::lround(opt.duration * fps)));
        frames = frames < 0 ? limit : std::min(frames, limit);
    }
    const int frameLimit = frames < 0 ? INT_MAX : frames;

    int sheetFrame = -1;
    if (look != nullptr) {
        sheetFrame = static_cast<int>(std::lround((opt.sheetAt >= 0.0 ? opt.sheetAt : 2.0) * fps));
        if (frames > 0) sheetFrame = std::min(sheetFrame, frames - 1);
        if (opt.sheetAt < 0.0 && frames > 0 && sheetFrame > (frames - 1) / 2 &&
            frames < static_cast<int>(4.0 * fps)) {
            sheetFrame = (frames - 1) / 2;
        }
    }
    std::set<int> freezeFrames;
    for (double t : opt.freezeAt) freezeFrames.insert(static_cast<int>(std::lround(t * fps)));

    // Outputs: opened (and so checked for writability) before the GL work starts.
    std::unique_ptr<FrameSink> sink;
    if (!opt.output.empty()) sink = openSink(opt.output, outW, outH, fps, frames);
    TempFile sheetFile;
    if (look != nullptr) {
        sheetFile = TempFile(opt.contactSheet);
        sheetFile.touch();
    }

    // Fixed step of 1/fps: the module reads this once, at its first frame in the process.
    setenv("FXVYR_FIXED_DT", general(1.0 / fps, 17).c_str(), 1);

    GlSession gl;
    struct Release {
        GlSession& s;
        ~Release() { s.release(); }
    } releaseAtEnd{gl};
    if (!gl.context.create(4, 1)) {
        throw ToolFailure("cannot create an OpenGL 4.1 context: " + gl.context.error());
    }
    const fxhost::HostGl& g = gl.context.gl();
    if (!gl.input.create(g, fxhost::PixelFormat::Rgba8, static_cast<std::uint32_t>(source->width()),
                         static_cast<std::uint32_t>(source->height()), nullptr) ||
        !gl.output.create(g, static_cast<std::uint32_t>(outW), static_cast<std::uint32_t>(outH))) {
        throw ToolFailure("cannot create the input texture or the output framebuffer");
    }
    g.glBindFramebuffer(GL_FRAMEBUFFER, gl.output.framebuffer);
    g.glViewport(0, 0, outW, outH);
    const fxhost::FfViewport viewport{0, 0, static_cast<std::uint32_t>(outW),
                                      static_cast<std::uint32_t>(outH)};

    // Instance 0 renders the clip; one more per look for the contact sheet.
    const std::size_t looks = look != nullptr ? look->optionValues.size() : 0;
    const std::size_t first = sink ? 0 : 1;
    const std::size_t count = (sink ? 1 : 0) + looks;
    gl.instances.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        fxhost::PluginInstance& inst = gl.instances[i];
        if (!inst.instantiate(host, viewport)) {
            throw InputError("module '" + modulePath + "' failed to instantiate: " + inst.error());
        }
        for (const ParamAssignment& a : assignments) {
            bool ok =
                a.isText ? inst.setText(a.index, a.text.c_str()) : inst.setFloat(a.index, a.value);
            if (!ok) {
                throw InputError("the module refused the value for \"" + params[a.index].name +
                                 "\"");
            }
        }
        if (i + first >= 1) {
            inst.setFloat(look->index, look->optionValues[i + first - 1]);
        }
    }
    std::vector<std::uint32_t> pressed;  // events switched on, switched off after the frame
    for (const ParamAssignment& a : assignments) {
        if (params[a.index].type == kTypeEvent && a.value > 0.5f) pressed.push_back(a.index);
    }

    std::vector<Image> sheetFrames(looks);
    Image in, out;
    std::vector<std::uint8_t> upload, readback;
    out.resize(outW, outH);
    Progress progress;
    const int total = frames < 0 ? -1 : (sink ? frames : sheetFrame + 1);
    progress.start(total, opt.quiet);

    int done = 0;
    for (int f = 0; f < frameLimit; ++f) {
        checkStop();
        const bool wantMain = sink != nullptr;
        const bool wantSheet = looks > 0 && f <= sheetFrame;
        if (!wantMain && !wantSheet) break;
        if (!source->next(in)) {
            if (f == 0) throw InputError("the input has no frames");
            break;
        }
        checkStop();
        premultiply(in);
        upload.resize(in.rgba.size());
        flipRows(in.rgba.data(), in.width, in.height, upload.data());
        gl.input.upload(g, upload.data());

        const double t = f / fps;
        const bool freezeNow = freezeFrames.count(f) != 0;
        for (std::size_t i = 0; i < count; ++i) {
            const bool isMain = i + first == 0;
            if (isMain ? !wantMain : !wantSheet) continue;
            fxhost::PluginInstance& inst = gl.instances[i];
            inst.setTime(t);
            if (opt.bpm > 0.0) {
                double phase = t * opt.bpm / 240.0;
                inst.setBeatInfo(static_cast<float>(opt.bpm),
                                 static_cast<float>(phase - std::floor(phase)));
            }
            if (freezeNow) inst.setFloat(freeze->index, 1.0f);
            g.glBindFramebuffer(GL_FRAMEBUFFER, gl.output.framebuffer);
            g.glViewport(0, 0, outW, outH);
            if (!inst.process(gl.input, gl.output.framebuffer)) {
                throw ToolFailure("the module refused frame " + std::to_string(f));
            }
            if (freezeNow) inst.setFloat(freeze->index, 0.0f);
            if (f == 0) {
                for (std::uint32_t e : pressed) inst.setFloat(e, 0.0f);
            }
            // A video may end before its announced length: then the sheet keeps each look's
            // latest frame, so it is read back every frame.
            if (isMain || f == sheetFrame || (!source->countExact() && wantSheet)) {
                gl.output.readRgba8(g, readback);
                flipRows(readback.data(), outW, outH, out.rgba.data());
                if (isMain) {
                    sink->write(out);
                } else {
                    sheetFrames[i + first - 1] = out;
                }
            }
        }
        ++done;
        progress.update(done);
    }
    checkStop();

    if (sink) sink->commit();
    if (looks > 0) {
        for (const Image& frame : sheetFrames) {
            if (frame.rgba.empty()) throw ToolFailure("the clip ended before the sheet frame");
        }
        Image sheet = buildContactSheet(sheetFrames, look->optionNames);
        std::string error;
        if (!writePng(sheetFile.path(), sheet, error)) throw InputError(error);
        sheetFile.keep();
    }
    gl.release();
    folders.keep();

    std::string summary =
        "wisptrail-render: " + std::to_string(done) + " frame" + (done == 1 ? "" : "s") + " of " +
        source->describe + " at " + std::to_string(outW) + "x" + std::to_string(outH) + ", " +
        general(fps, 6) + " fps, in " + fixed1(progress.elapsedSeconds()) + " s (" +
        fixed1(done / std::max(progress.elapsedSeconds(), 1e-6)) + " fps)";
    if (!opt.output.empty()) summary += " -> " + opt.output;
    if (!opt.contactSheet.empty())
        summary += (opt.output.empty() ? " -> " : ", ") + opt.contactSheet;
    progress.finish(summary);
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
