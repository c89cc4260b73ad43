// wisptrail-render: runs the Vyr FX Wisptrail module over a clip from the command line. The
// module is loaded and driven through plugMain only, exactly as a host does (host/). This file
// is the command line: the options, the module's file, the order of the work and the exit
// codes; the GL work is GlSession's, the frames FrameLoop's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FrameLoop.h"
#include "GlSession.h"
#include "MusicBeat.h"
#include "Options.h"
#include "Params.h"
#include "Progress.h"
#include "Stop.h"
#include "host/ModuleSearch.h"

#ifndef WISPTRAIL_MODULE_FILE_NAME
#define WISPTRAIL_MODULE_FILE_NAME "VyrFXWisptrail.so"
#endif
// The path from the installed program's folder to the installed module's folder.
#ifndef WISPTRAIL_MODULE_DIR_FROM_BINDIR
#error "WISPTRAIL_MODULE_DIR_FROM_BINDIR is the path from the program's folder to the module's"
#endif

namespace render {
namespace {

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
    installStopHandlers();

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

    // The music, checked and opened before the clip: without an input of its own the demo clip
    // lasts as long as the music.
    std::unique_ptr<MusicBeat> music;
    if (!opt.audio.empty()) {
        music = std::make_unique<MusicBeat>(
            opt.audio, fxbeat::TempoRange{opt.tempoLowest, opt.tempoHighest}, opt.beatsOut);
        if (opt.input.empty() && opt.duration < 0.0 && music->seconds() > 0.0) {
            opt.duration = music->seconds();
        }
        if (!opt.quiet && !opt.output.empty() && outputKindOf(opt.output) != OutputKind::Mp4) {
            std::fprintf(stderr,
                         "wisptrail-render: note: '%s' holds no sound; the music's beat is "
                         "followed, the music is not written\n",
                         opt.output.c_str());
        }
    }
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
        InstancePlan plan;
        plan.assignments = &requests.assignments;
        plan.look = requests.look;
        plan.looks = requests.looks();
        plan.withClipOutput = outputs.sink != nullptr;
        plan.inputWidth = clip.source->width();
        plan.inputHeight = clip.source->height();
        plan.outputWidth = clip.outW;
        plan.outputHeight = clip.outH;
        gl.open(module, plan);
        const int total = clip.frames < 0 ? -1 : (outputs.sink ? clip.frames : clip.sheetFrame + 1);
        progress.start(total, opt.quiet);
        done = renderFrames(opt, requests, clip, outputs, gl, sheetFrames, progress, music.get());
        commitOutputs(requests, outputs, sheetFrames);
        if (music) music->commit();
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
