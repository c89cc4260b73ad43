// The GL side of Wisptrail: building and releasing the two programs and the history, and the
// frame's two passes (capture into the history ring, composite into the host's target).
#include <cstddef>

#include "effect/EchoSchedule.h"
#include "effect/GhostPasses.h"
#include "effect/Wisptrail.h"
#include "gl/GlApi.h"

// Builds the programs in source order and stops at the first failure, returning false; programs
// built before it stay built.
bool Wisptrail::initGL() {
    // In the order of echo::programSource.
    fx::ShaderProgram* const programs[] = {&captureProgram, &compositeProgram};
    // Ties the member list to the source table, so a program added to one must be added to the
    // other.
    static_assert(sizeof(programs) / sizeof(programs[0]) == echo::kProgramCount,
                  "one ShaderProgram per program source");
    for (std::size_t i = 0; i < echo::kProgramCount; ++i) {
        const echo::ProgramSource source = echo::programSource(i);
        if (!programs[i]->build(source.fragment, source.name, source.vertex)) return false;
    }
    return true;
}

void Wisptrail::deinitGL() {
    captureProgram.release();
    compositeProgram.release();
    history.release();
    // With historyFilled at zero, every echo alpha stays zero until two new captures exist.
    historyFilled = 0;
}

void Wisptrail::render(const fx::FrameContext& context) {
    // History size; a (re)allocation starts the ring over.
    const echo::HistorySize size = echo::historySize(context.outputWidth, context.outputHeight);
    // ensure returns true when it (re)allocated, which planCapture takes as the ring reset; the
    // layers are two-channel 8-bit.
    const bool reallocated = history.ensure(size.width, size.height, echo::kHistoryLayers, GL_RG8);

    echo::EchoInputs inputs;
    inputs.deltaTime = context.deltaTime;
    inputs.beat = context.beat;
    inputs.params.style = values[styleParam];
    inputs.params.echoes = values[echoesParam];
    inputs.params.echoDelay = values[echoDelayParam];
    inputs.params.echoFade = values[echoFadeParam];
    inputs.params.beatFlash = values[beatFlashParam];
    inputs.params.background = values[backgroundParam];
    // The freeze event reaches the schedule as one flag per frame.
    inputs.freezePressed = consumeEvent(freezeEchoParam);

    // The members are copied into EchoState and written back after planCapture, so the schedule
    // never touches the instance.
    echo::EchoState state;
    state.historyWrite = historyWrite;
    state.historyFilled = historyFilled;
    state.captureClock = captureClock;
    state.freezeHold = freezeHold;

    echo::EchoPlan plan;
    echo::planCapture(state, reallocated, inputs, plan);
    historyWrite = state.historyWrite;
    historyFilled = state.historyFilled;
    captureClock = state.captureClock;
    freezeHold = state.freezeHold;

    // Both passes share the key settings, so they are read once.
    const std::int32_t matte = echo::optionIndexOf(values[subjectKeyParam]);
    const float threshold = values[keyThresholdParam];
    const float softness = values[keySoftnessParam];

    // Capture pass. An array left empty by a failed allocation has no layer to draw into: the
    // pass is skipped, and the reset above keeps every echo alpha at zero.
    if (plan.capture && plan.captureLayer >= 0 &&
        static_cast<std::size_t>(plan.captureLayer) < history.framebuffers().size()) {
        // The capture renders the input, through the key settings, into the ring layer planCapture
        // chose, which is the new historyWrite.
        history.bindLayerTarget(plan.captureLayer);
        captureProgram.use();
        drawContext.bindTexture(echo::kInputUnit, context.inputTexture, GL_TEXTURE_2D);
        echo::CaptureUniforms cu;
        cu.maxUV[0] = context.maxUV[0];
        cu.maxUV[1] = context.maxUV[1];
        cu.matte = matte;
        cu.threshold = threshold;
        cu.softness = softness;
        echo::setCaptureUniforms(captureProgram, cu);
        drawContext.drawFullscreenTriangle();
    }

    // Runs after the capture so echoes count back from the layer just written; distance is at
    // least 1, so that newest layer itself is never an echo.
    echo::planEchoes(state, inputs, plan);

    // Composite pass, every frame.
    drawContext.bindHostTarget(context.outputWidth, context.outputHeight);
    compositeProgram.use();
    drawContext.bindTexture(echo::kInputUnit, context.inputTexture, GL_TEXTURE_2D);
    // The history array is bound every frame, whether or not this frame captured.
    drawContext.bindTexture(echo::kHistoryUnit, history.texture(), GL_TEXTURE_2D_ARRAY);

    echo::CompositeUniforms u;
    u.maxUV[0] = context.maxUV[0];
    u.maxUV[1] = context.maxUV[1];
    u.style = plan.style;
    u.matte = matte;
    u.threshold = threshold;
    u.softness = softness;
    u.echoes = plan.echoCount;
    // All eight slots are copied, whatever the echo count.
    for (std::int32_t i = 0; i < echo::kEchoSlots; ++i) {
        u.layer[i] = plan.layer[i];
        u.alpha[i] = plan.alpha[i];
    }
    u.offset[0] = values[echoOffsetXParam];
    u.offset[1] = values[echoOffsetYParam];
    // Each colour's three channels sit at its registered index and the two after it.
    for (std::int32_t c = 0; c < 3; ++c) {
        u.fill[c] = values[fillColorParam + c];
        u.shadow[c] = values[shadowColorParam + c];
        u.ghost[c] = values[ghostTintParam + c];
        u.backgroundColor[c] = values[backgroundColorParam + c];
    }
    u.detail = values[detailParam];
    u.background = plan.background;
    u.mix = values[mixParam];
    u.time = static_cast<float>(context.time);
    u.flash = plan.flash;
    echo::setCompositeUniforms(compositeProgram, u);
    drawContext.drawFullscreenTriangle();
}
