// The framework's base class: construction, the GL lifecycle and the frames. The clock and beat
// steps are in FxPluginClock.cpp, the parameter model in FxPluginParameters.cpp.
#include "framework/FxPlugin.h"

#include "gl/GlApi.h"

namespace fx {

// Every effect starts with exactly one input and host time enabled; an effect's constructor can
// change these afterwards through the protected setters.
FxPlugin::FxPlugin() : CFFGLPlugin(false) {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetTimeSupported(true);
}

FxPlugin::~FxPlugin() = default;

// ---- GL lifecycle ----------------------------------------------------------------------------

FFResult FxPlugin::InitGL(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return FF_FAIL;
    // The draw context is set up first so the effect's initGL can use it; when this fails, the
    // effect's hook never runs.
    if (!drawContext.init()) return FF_FAIL;
    bool built = false;
    try {
        built = initGL();
    } catch (...) {
        // An exception part-way (an allocation failure while a program is built) is a failed
        // set-up like any other: the effect releases whatever it had built by then.
        built = false;
    }
    if (built) {
        glReady = true;
        effectGLReady = true;
        // Kept to size each frame's output; a zero width or height falls back to the input's size.
        currentViewport = *viewport;
        return FF_SUCCESS;
    }
    // Runs even though initGL failed, so an effect's deinitGL must cope with a half-built state;
    // the draw context is released after it, the reverse of set-up order.
    deinitGL();
    drawContext.release();
    return FF_FAIL;
}

FFResult FxPlugin::DeInitGL() {
    // Guarded so that a DeInitGL after a failed InitGL, which has already run deinitGL and left
    // the flag false, does not run it a second time.
    if (effectGLReady) deinitGL();
    effectGLReady = false;
    drawContext.release();
    glReady = false;
    return FF_SUCCESS;
}

// ---- Frames ----------------------------------------------------------------------------------

bool FxPlugin::prepareFrame(const ProcessOpenGLStruct* frame, FrameContext& context) {
    if (!glReady || frame == nullptr || frame->numInputTextures == 0 ||
        frame->inputTextures == nullptr) {
        return false;
    }
    const FFGLTextureStruct* input = frame->inputTextures[0];
    if (input == nullptr || input->Handle == 0 || input->Width == 0 || input->Height == 0) {
        return false;
    }

    // Every refusal above returns before this point, so a refused frame moves neither the clock
    // nor the frame count.
    const double dt = stepClock(context);

    context.inputTexture = input->Handle;
    // The used share of a padded texture: a Width of 1280 in a HardwareWidth of 2048 gives 0.625;
    // a hardware size of 0 counts as unpadded and gives 1.
    context.maxUV[0] = input->HardwareWidth != 0 ? static_cast<float>(input->Width) /
                                                       static_cast<float>(input->HardwareWidth)
                                                 : 1.0f;
    context.maxUV[1] = input->HardwareHeight != 0 ? static_cast<float>(input->Height) /
                                                        static_cast<float>(input->HardwareHeight)
                                                  : 1.0f;
    context.inputWidth = static_cast<std::int32_t>(input->Width);
    context.inputHeight = static_cast<std::int32_t>(input->Height);
    context.outputWidth = static_cast<std::int32_t>(
        currentViewport.width != 0 ? currentViewport.width : input->Width);
    context.outputHeight = static_cast<std::int32_t>(
        currentViewport.height != 0 ? currentViewport.height : input->Height);
    context.bpm = hostBpm;

    // Runs last, with the step that stepClock returned and the tempo already copied into the
    // context.
    stepBeat(context, dt);
    return true;
}

FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
    FrameContext context;
    if (!prepareFrame(frame, context)) return FF_FAIL;

    // Prefilled with the output size, which is what gets restored if the query leaves the array
    // untouched.
    GLint viewport[4] = {0, 0, context.outputWidth, context.outputHeight};
    // Saves the host's viewport so it can be restored after endFrame, whatever viewport render
    // set.
    glGetIntegerv(GL_VIEWPORT, viewport);

    // render draws between beginFrame and endFrame, with the host's framebuffer handed to the draw
    // context.
    drawContext.beginFrame(frame->HostFBO);
    render(context);
    drawContext.endFrame();

    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return FF_SUCCESS;
}

}  // namespace fx
