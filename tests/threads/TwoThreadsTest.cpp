// One loaded module driven from two threads at once, each with its own headless context, as
// two GStreamer pipelines or two host windows do: instances made, run, changed, queried and
// removed on both threads, repeated and interleaved, while a third thread, with no GL context,
// makes every call that the module's table of function codes says needs neither a GL context nor
// an instance, and sets the log function. The process-wide state of the module (its
// prototype, the GL entry-point table with its once-only guard, the fixed step, the log
// function) is first touched here by the threads themselves, so the ThreadSanitizer build
// (scripts/robustness/run-tsan.sh) sees every first use race against the other thread. Every
// picture must equal the one the same thread draws when it runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/FFGLFunctionCodes.h"
#include "host/FfglAbi.h"
#include "host/Frames.h"
#include "host/HeadlessGl.h"
#include "host/PluginHost.h"
#include "tests/support/GlTestSupport.h"

namespace {

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

// What one thread does: `rounds` instances one after the other, `frames` frames each.
struct Plan {
    int id = 0;
    int rounds = 0;
    int frames = 0;
};

struct Outcome {
    std::vector<std::vector<std::uint8_t>> pictures;  // the last frame of every round
    std::vector<std::string> failures;
};

// A picture that differs between the two threads: a bright disc on a dark ground.
std::vector<std::uint8_t> inputPicture(int id) {
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const int dx = static_cast<int>(x) - 20 - 12 * id;
            const int dy = static_cast<int>(y) - 24;
            const bool inside = dx * dx + dy * dy < 140;
            std::uint8_t* p = &pixels[(y * kWidth + x) * 4];
            p[0] = inside ? 230 : 20;
            p[1] = inside ? static_cast<std::uint8_t>(120 + 60 * id) : 30;
            p[2] = inside ? 90 : 40;
            p[3] = 255;
        }
    }
    return pixels;
}

void note(Outcome& out, const std::string& what) {
    out.failures.push_back(what);
}

// Queries without an instance, checked against what the host read before the threads began.
void askQueries(const fxhost::PluginHost& host, const fxhost::PluginDescription& d,
                std::uint32_t step, Outcome& out) {
    if (host.callValue(fxhost::kGetNumParameters, 0) != d.parameters.size()) {
        note(out, "parameter count changed");
    }
    const std::uint32_t index = step % static_cast<std::uint32_t>(d.parameters.size());
    const auto* name = static_cast<const char*>(
        host.call(fxhost::kGetParameterName, fxhost::ffUInt(index)).pointerValue);
    if (name == nullptr || d.parameters[index].name != name) {
        note(out, "parameter " + std::to_string(index) + " answered another name");
    }
    if (host.callValue(fxhost::kGetParameterType, index) != d.parameters[index].type) {
        note(out, "parameter " + std::to_string(index) + " answered another type");
    }
    if (host.callValue(fxhost::kGetPluginCaps, fxhost::kCapMaxInputFrames) != d.maxInputFrames) {
        note(out, "maximum input frames changed");
    }
    if (host.callValue(fxhost::kInitialise, 0) != fxhost::kFfSuccess) {
        note(out, "Initialise failed");
    }
}

// A record for any call that reads one: zero, so that string requests have nowhere to write and
// parameter and element numbers are 0.
struct ZeroRecord {
    alignas(16) unsigned char bytes[128] = {};
};

// The input a call of this kind reads, as a user interface sends it.
fxhost::FfMixed inputFor(ffgl::Input input, std::uint32_t step, std::uint32_t parameterCount,
                         ZeroRecord& record) {
    switch (input) {
        case ffgl::Input::ParameterIndex:
            return fxhost::ffUInt(step % parameterCount);
        case ffgl::Input::Capability:
            return fxhost::ffUInt(fxhost::kCapMaxInputFrames);
        case ffgl::Input::Record:
            record = ZeroRecord{};
            return fxhost::ffPointer(&record);
        default:
            return fxhost::ffUInt(0);
    }
}

// Every code the module's table says needs no GL context and no instance, on a thread with no
// context of its own. Deinitialise is left out: a host sends it after its last call, and it
// takes away the texts the other threads' queries hand out. Returns the number of calls.
int askEveryCallWithoutContext(const fxhost::PluginHost& host, const fxhost::PluginDescription& d,
                               std::uint32_t step) {
    int calls = 0;
    for (const ffgl::FunctionCode& row : ffgl::kFunctionCodes) {
        if (row.context != ffgl::Context::None || row.scope == ffgl::Scope::Instance ||
            row.code == FF_DEINITIALISE) {
            continue;
        }
        ZeroRecord record;
        host.call(row.code, inputFor(row.input, step,
                                     static_cast<std::uint32_t>(d.parameters.size()), record));
        ++calls;
    }
    return calls;
}

Outcome drive(const fxhost::PluginHost& host, const fxhost::PluginDescription& d,
              const Plan& plan) {
    Outcome out;
    fxhost::HeadlessGl context;
    if (!context.create()) {
        note(out, "no context: " + context.error());
        return out;
    }
    const fxhost::HostGl& gl = context.gl();
    fxhost::HostTexture input;
    fxhost::HostFramebuffer target;
    const std::vector<std::uint8_t> pixels = inputPicture(plan.id);
    if (!input.create(gl, fxhost::PixelFormat::Rgba8, kWidth, kHeight, pixels.data()) ||
        !target.create(gl, kWidth, kHeight)) {
        note(out, "the host's texture or framebuffer could not be made");
    }
    int style = d.find("Style");
    const int echoes = d.find("Echoes");
    const int delay = d.find("Echo Delay");
    const int mix = d.find("Mix");
    if (style < 0 || echoes < 0 || delay < 0 || mix < 0) {
        note(out, "a parameter is missing");
        style = 0;
    }
    const std::vector<float>& looks = d.parameters[static_cast<std::size_t>(style)].elementValues;

    std::uint32_t step = 0;
    for (int round = 0; round < plan.rounds && out.failures.empty(); ++round) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl.glViewport(0, 0, kWidth, kHeight);
        fxhost::PluginInstance fx;
        if (!fx.instantiate(host, {0, 0, kWidth, kHeight})) {
            note(out, "round " + std::to_string(round) + ": " + fx.error());
            break;
        }
        fx.setFloat(static_cast<std::uint32_t>(style),
                    looks[static_cast<std::size_t>(plan.id + 2 * round) % looks.size()]);
        fx.setFloat(static_cast<std::uint32_t>(delay), 0.05f);
        for (int frame = 0; frame < plan.frames; ++frame, ++step) {
            fx.setFloat(static_cast<std::uint32_t>(echoes),
                        static_cast<float>(1 + (frame + plan.id) % 8));
            fx.setFloat(static_cast<std::uint32_t>(mix), frame % 3 == 0 ? 0.75f : 1.0f);
            fx.setBeatInfo(120.0f + 10.0f * static_cast<float>(plan.id),
                           static_cast<float>(frame % 8) / 8.0f);
            if (!fx.process(input, target.framebuffer())) {
                note(out, "round " + std::to_string(round) + " frame " + std::to_string(frame) +
                              " refused");
            }
            if (fx.getFloat(static_cast<std::uint32_t>(mix)) != (frame % 3 == 0 ? 0.75f : 1.0f)) {
                note(out, "Mix reads back another value");
            }
            askQueries(host, d, step, out);
        }
        std::vector<std::uint8_t> picture;
        target.readRgba8(gl, picture);
        out.pictures.push_back(std::move(picture));
        fx.deinstantiate();
    }
    input.release(gl);
    target.release(gl);
    context.release();
    return out;
}

void expectClean(const Outcome& outcome, const char* which) {
    for (const std::string& failure : outcome.failures) ADD_FAILURE() << which << ": " << failure;
}

TEST(TwoThreadsTest, TwoContextsDriveInstancesAtOnceAndDrawWhatEachDrawsAlone) {
    // The pictures must not depend on how the threads are scheduled: a fixed step, set before
    // the module reads it at the first frame of the process.
    ASSERT_EQ(setenv("FXVYR_FIXED_DT", "0.016666667", 1), 0);

    fxhost::PluginHost host;
    ASSERT_TRUE(host.load(fxtest::modulePath())) << host.error();
    fxhost::PluginDescription description;
    ASSERT_TRUE(host.describe(description)) << host.error();
    // Without its prototype the module builds a new one at the threads' first queries.
    host.callValue(fxhost::kDeinitialise, 0);

    const Plan plans[2] = {{0, 4, 9}, {1, 5, 7}};
    Outcome together[2];
    std::atomic<int> running{2};
    Outcome asker;
    int callsWithoutContext = 0;
    {
        std::thread first([&] {
            together[0] = drive(host, description, plans[0]);
            running.fetch_sub(1);
        });
        std::thread second([&] {
            together[1] = drive(host, description, plans[1]);
            running.fetch_sub(1);
        });
        // Meanwhile this thread asks what a host's user interface asks, and swaps the log
        // function that the module keeps for the whole process.
        std::uint32_t step = 0;
        while (running.load() > 0) {
            askQueries(host, description, step, asker);
            callsWithoutContext += askEveryCallWithoutContext(host, description, step++);
            host.setLogCallback(step % 2 == 0 ? +[](const char*) {} : nullptr);
            std::this_thread::yield();
        }
        first.join();
        second.join();
    }
    host.setLogCallback(nullptr);
    expectClean(asker, "queries");
    // The sweep ran: the table names calls that need neither a context nor an instance.
    EXPECT_GT(callsWithoutContext, 0);
    expectClean(together[0], "first thread");
    expectClean(together[1], "second thread");

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first thread" : "second thread");
        Outcome alone;
        std::thread([&] { alone = drive(host, description, plans[i]); }).join();
        expectClean(alone, "alone");
        ASSERT_EQ(together[i].pictures.size(), static_cast<std::size_t>(plans[i].rounds));
        ASSERT_EQ(alone.pictures.size(), together[i].pictures.size());
        for (std::size_t round = 0; round < alone.pictures.size(); ++round) {
            EXPECT_TRUE(together[i].pictures[round] == alone.pictures[round])
                << "round " << round << " drew another picture beside the other thread";
        }
    }
    // The two threads' pictures differ, so equal pictures above are no accident of sameness.
    EXPECT_FALSE(together[0].pictures.back() == together[1].pictures.back());

    host.unload();
}

}  // namespace
