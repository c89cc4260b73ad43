/*
 * Runs one FFGL module on a host's GL textures in one of two picture modes. In TopRowStraight a
 * conversion pass copies the host's input into a module input texture, the module draws into its
 * own output framebuffer, and drawOutput() converts that back into the host's framebuffer. In
 * ModuleForm the host's textures are used as they are, with a framebuffer made around the host's
 * output. target() picks the framebuffer the module draws into for the mode, and setSizes(),
 * instantiate() and run() all read it. drawn_ links runFrame() to startAfresh().
 */
#include "host/ModuleGlWork.h"

namespace fxhost {

ModuleGlWork::ModuleGlWork(const PluginHost& host, const PluginDescription& module,
                           HostPictures pictures)
    : host_(host), module_(module), pictures_(pictures), pending_(module.parameters.size()) {
    // Event room for every parameter is reserved here, so raising events in sendValues() need not
    // grow storage while frames run.
    step_.reserveEvents(module.parameters.size());
}

bool ModuleGlWork::loadGl(GlProcLoader loader, std::string& error) {
    return gl_.load(loader, error);
}

bool ModuleGlWork::start(std::string& error) {
    // The converter and every texture are made through the GL table, so nothing can start before
    // loadGl() has succeeded.
    if (!gl_.loaded()) {
        error = "the GL functions are not loaded";
        return false;
    }
    // Only TopRowStraight draws conversions. Releasing the converter on failure leaves no GL
    // object behind.
    if (pictures_ == HostPictures::TopRowStraight && !converter_.create(gl_, error)) {
        converter_.release();
        return false;
    }
    started_ = true;
    return true;
}

void ModuleGlWork::release() {
    instance_.deinstantiate();
    // Without a loaded table there is no function to call. start() fails without one, so no GL
    // object can exist here.
    if (!gl_.loaded()) return;
    releaseModuleInput();
    moduleOutput_.release(gl_);
    releaseHostOutput();
    converter_.release();
    started_ = false;
}

void ModuleGlWork::releaseHostOutput() {
    // Only the framebuffer made around the host's texture is deleted. The texture is the host's
    // and is only forgotten.
    if (hostOutputFramebuffer_ != 0) gl_.glDeleteFramebuffers(1, &hostOutputFramebuffer_);
    hostOutputFramebuffer_ = 0;
    hostOutput_ = 0;
    outputWidth_ = outputHeight_ = 0;
}

bool ModuleGlWork::wrapHostOutput(GLuint texture, std::uint32_t width, std::uint32_t height) {
    // The same texture, already wrapped, is reused as it is. A size change reaches here with
    // nothing wrapped because setSizes() released it first.
    if (texture == hostOutput_ && hostOutputFramebuffer_ != 0) return true;
    releaseHostOutput();
    // Texture 0 leaves nothing wrapped, and setSizes() then reports NoTextures.
    if (texture == 0) return false;
    gl_.glGenFramebuffers(1, &hostOutputFramebuffer_);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, hostOutputFramebuffer_);
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Framebuffer 0 is bound again whether or not the attachment was complete.
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        releaseHostOutput();
        return false;
    }
    hostOutput_ = texture;
    outputWidth_ = width;
    outputHeight_ = height;
    return true;
}

FrameTarget ModuleGlWork::target() const {
    // In ModuleForm the module draws straight into the host's texture, through the framebuffer
    // made around it.
    if (pictures_ == HostPictures::ModuleForm) {
        return {hostOutputFramebuffer_, outputWidth_, outputHeight_};
    }
    return {moduleOutput_.framebuffer(), moduleOutput_.width(), moduleOutput_.height()};
}

void ModuleGlWork::releaseModuleInput() {
    if (moduleInputFramebuffer_ != 0) gl_.glDeleteFramebuffers(1, &moduleInputFramebuffer_);
    moduleInputFramebuffer_ = 0;
    moduleInput_.release(gl_);
}

bool ModuleGlWork::makeModuleInput(std::uint32_t width, std::uint32_t height) {
    // An existing input of the same size is kept, framebuffer and all.
    if (moduleInput_.name() != 0 && moduleInput_.width() == width &&
        moduleInput_.height() == height) {
        return true;
    }
    // Nothing of the old size is kept: after a failure the next call makes both again rather
    // than taking a texture without its framebuffer for a ready input.
    releaseModuleInput();
    if (!moduleInput_.create(gl_, PixelFormat::Rgba8, width, height, nullptr)) {
        return false;
    }
    gl_.glGenFramebuffers(1, &moduleInputFramebuffer_);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, moduleInputFramebuffer_);
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               moduleInput_.name(), 0);
    const bool complete = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // An incomplete framebuffer takes its texture with it, so the input is either whole or absent.
    if (!complete) releaseModuleInput();
    return complete;
}

ModuleGlWork::Sizing ModuleGlWork::setSizes(std::uint32_t inWidth, std::uint32_t inHeight,
                                            std::uint32_t outWidth, std::uint32_t outHeight,
                                            GLuint hostOutput) {
    // In ModuleForm the first call sees a 0x0 target, so any nonzero output size counts as
    // changed.
    const FrameTarget before = target();
    const bool outputChanged = before.width != outWidth || before.height != outHeight;
    if (pictures_ == HostPictures::ModuleForm) {
        inputWidth_ = inWidth;
        inputHeight_ = inHeight;
        // Dropping the wrap makes wrapHostOutput() rebuild it even for the same texture name,
        // storing the new size.
        if (outputChanged) releaseHostOutput();
        if (!wrapHostOutput(hostOutput, outWidth, outHeight)) return Sizing::NoTextures;
    } else if (!makeModuleInput(inWidth, inHeight) ||
               (outputChanged && !moduleOutput_.create(gl_, outWidth, outHeight))) {
        // The input texture could not be made at the input size, or the output framebuffer could
        // not be remade after a size change. An unchanged output size keeps the existing
        // framebuffer.
        return Sizing::NoTextures;
    }
    // A new instance has had no values, so Instantiated tells the caller to resend them all.
    if (!instance_.valid()) return instantiate() ? Sizing::Instantiated : Sizing::Refused;
    if (!outputChanged) return Sizing::Unchanged;
    // For example, 1280x720 to 1920x1080 tells the instance the viewport {0, 0, 1920, 1080}.
    instance_.resize({0, 0, outWidth, outHeight});
    return Sizing::Resized;
}

// An instance at the output's size, made with the output bound and its viewport set.
bool ModuleGlWork::instantiate() {
    const FrameTarget output = target();
    const FfViewport viewport{0, 0, output.width, output.height};
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    gl_.glViewport(0, 0, static_cast<GLsizei>(viewport.width),
                   static_cast<GLsizei>(viewport.height));
    const bool made = instance_.instantiate(host_, viewport);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A fresh instance holds no history, so startAfresh() leaves it alone until it draws.
    drawn_ = false;
    return made;
}

bool ModuleGlWork::startAfresh() {
    // With no instance, or one that has drawn nothing since it was made, there is nothing to
    // replace.
    if (!instance_.valid() || !drawn_) return true;
    instance_.deinstantiate();
    return instantiate();
}

void ModuleGlWork::sendValues(ParameterMailbox& mailbox) {
    mailbox.take(pending_);
    // The lock is released: the module is called with nothing held.
    // Events only go high with the next frame, so raising one beside the values changes nothing
    // in what the module is sent, or in which order.
    for (const ParameterInfo& p : module_.parameters) {
        // Each flag is cleared as its value is sent, so one change is sent once. The parameter's
        // kind picks text or float.
        if (pending_.changed[p.index] != 0) {
            pending_.changed[p.index] = 0;
            if (p.isText()) {
                instance_.setText(p.index, pending_.texts[p.index].c_str());
            } else {
                instance_.setFloat(p.index, pending_.values[p.index]);
            }
        }
        // Events are separate from changed values: a parameter may have both in one call.
        if (pending_.fired[p.index] != 0) {
            pending_.fired[p.index] = 0;
            step_.raiseEvent(p.index);
        }
    }
}

bool ModuleGlWork::runFrame(GLuint inputTexture, bool hasTime, double seconds,
                            const BeatInfo& beat) {
    // Without beat.send the bpm passed on is 0.0, while the bar phase is passed as it is.
    return run(inputTexture, hasTime, seconds, beat.send ? static_cast<double>(beat.bpm) : 0.0,
               beat.barPhase);
}

bool ModuleGlWork::run(GLuint inputTexture, bool hasTime, double seconds, double bpm,
                       float barPhase) {
    HostFrame frame;
    if (pictures_ == HostPictures::ModuleForm) {
        frame.input = {inputWidth_, inputHeight_, inputWidth_, inputHeight_, inputTexture};
        // The target is the host's wrapped output at the size stored by setSizes().
        frame.target = target();
        // The state a conversion pass would leave.
        setFullFrameWriteState(gl_);
        gl_.glActiveTexture(GL_TEXTURE0);
        gl_.glUseProgram(0);
        gl_.glBindVertexArray(0);
    } else {
        // The host's texture is drawn into the module's input at the input size, turned to bottom
        // row first with premultiplied alpha.
        converter_.draw(PictureConversion::ToModule, inputTexture, moduleInputFramebuffer_,
                        static_cast<int>(moduleInput_.width()),
                        static_cast<int>(moduleInput_.height()));
        frame = hostFrame(moduleInput_, moduleOutput_);
    }
    // The conversion leaves face culling, blending, scissor, depth and stencil test and sRGB
    // writes off and every colour channel written, as the module expects at a frame's start
    // (set above without one); the frame step unbinds any pixel buffer a host's upload left
    // bound.
    frame.hasTime = hasTime;
    frame.seconds = seconds;  // not sent without time
    frame.bpm = bpm;
    frame.barPhase = barPhase;
    const bool drawn = step_.run(gl_, instance_, frame);
    // This unbind leaves framebuffer 0 bound after every frame, as the header states.
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // This is set even when the module refused the frame, so a later startAfresh() replaces the
    // instance.
    drawn_ = true;
    return drawn;
}

void ModuleGlWork::drawOutput(GLuint framebuffer) const {
    // In ModuleForm the module has already drawn into the host's texture.
    if (pictures_ == HostPictures::ModuleForm) return;
    converter_.draw(PictureConversion::FromModule, moduleOutput_.colour(), framebuffer,
                    static_cast<int>(moduleOutput_.width()),
                    static_cast<int>(moduleOutput_.height()));
}

}  // namespace fxhost
