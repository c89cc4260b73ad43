// The render hooks of a Wisptrail instance driven in-process, with the module's GL table
// wrapped where a test needs to see or steer the calls: the order of the passes and their
// uniforms, a history whose framebuffers never complete, and GL objects across size changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "effect/EchoSchedule.h"
#include "effect/Wisptrail.h"
#include "ffgl/FFGLTypes.h"
#include "gl/GlEntryPoints.h"
#include "tests/support/GlTestSupport.h"

namespace {

// ---- GL call recording through the module's entry-point table ------------------------------

struct Event {
    // The meaning of value depends on kind: program for UseProgram, uniform location for Uniform,
    // framebuffer name for BindFramebuffer, texture unit index for ActiveTexture.
    enum Kind { UseProgram, Uniform, BindFramebuffer, ActiveTexture } kind;
    std::uint32_t value;    // program, location, framebuffer or unit
    std::uint32_t program;  // current program at the time (uniforms)
};

// Global state shared by the wrappers. The GL entry points are plain function pointers with no
// user-data argument, so the wrappers can only reach their state through a global.
struct Recorder {
    bool recording = false;
    std::uint32_t currentProgram = 0;
    std::vector<Event> events;
    // The framebuffer counters run whether or not recording is on, so the leak checks see
    // allocations made outside recorded frames too.
    long framebuffersMade = 0;
    long framebuffersDeleted = 0;
    bool failFramebuffers = false;
    // The real entry points, copied in SetUp. Every wrapper forwards to them, and TearDown
    // restores the table from this copy.
    fx::GlEntryPoints saved;
};

Recorder rec;

void record(Event::Kind kind, std::uint32_t value) {
    // Each event carries the program in use when it was recorded, which lets the tests attribute
    // each uniform to the capture or composite program.
    if (rec.recording) rec.events.push_back({kind, value, rec.currentProgram});
}

void APIENTRY wUseProgram(GLuint p) {
    // currentProgram is updated even when recording is off, so uniforms recorded later are still
    // attributed to the right program.
    rec.currentProgram = p;
    record(Event::UseProgram, p);
    rec.saved.glUseProgram(p);
}
void APIENTRY wUniform1i(GLint l, GLint v) {
    record(Event::Uniform, static_cast<std::uint32_t>(l));
    rec.saved.glUniform1i(l, v);
}
void APIENTRY wUniform1f(GLint l, GLfloat v) {
    record(Event::Uniform, static_cast<std::uint32_t>(l));
    rec.saved.glUniform1f(l, v);
}
void APIENTRY wUniform2f(GLint l, GLfloat a, GLfloat b) {
    record(Event::Uniform, static_cast<std::uint32_t>(l));
    rec.saved.glUniform2f(l, a, b);
}
void APIENTRY wUniform3f(GLint l, GLfloat a, GLfloat b, GLfloat c) {
    record(Event::Uniform, static_cast<std::uint32_t>(l));
    rec.saved.glUniform3f(l, a, b, c);
}
void APIENTRY wUniform1fv(GLint l, GLsizei n, const GLfloat* v) {
    record(Event::Uniform, static_cast<std::uint32_t>(l));
    rec.saved.glUniform1fv(l, n, v);
}
void APIENTRY wBindFramebuffer(GLenum target, GLuint fb) {
    record(Event::BindFramebuffer, fb);
    rec.saved.glBindFramebuffer(target, fb);
}
void APIENTRY wActiveTexture(GLenum unit) {
    // Stored as a unit index: GL_TEXTURE1 is recorded as 1.
    record(Event::ActiveTexture, unit - GL_TEXTURE0);
    rec.saved.glActiveTexture(unit);
}
// The first call of the end-of-frame reset that goes through the table: recording stops here,
// so what was recorded is the effect's own render.
void APIENTRY wBlendEquation(GLenum mode) {
    rec.recording = false;
    rec.saved.glBlendEquation(mode);
}
void APIENTRY wGenFramebuffers(GLsizei n, GLuint* names) {
    rec.framebuffersMade += n;
    rec.saved.glGenFramebuffers(n, names);
}
void APIENTRY wDeleteFramebuffers(GLsizei n, const GLuint* names) {
    rec.framebuffersDeleted += n;
    rec.saved.glDeleteFramebuffers(n, names);
}
GLenum APIENTRY wCheckFramebufferStatus(GLenum target) {
    // The real status check still runs. When failFramebuffers is set its result is replaced by
    // incomplete-attachment, so the history allocation fails while the GL state stays genuine.
    const GLenum status = rec.saved.glCheckFramebufferStatus(target);
    return rec.failFramebuffers ? 0x8CD6 /* GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT */ : status;
}

// Names in the order the effect is expected to set them. The locations helper turns them into
// locations, which are compared against the recorded Uniform events.
const char* const kCaptureUniforms[] = {"uIn", "uMaxUV", "uMatte", "uThr", "uSoft"};
const char* const kCompositeUniforms[] = {"uIn",     "uHist",    "uMaxUV",  "uStyle", "uMatte",
                                          "uThr",    "uSoft",    "uEchoes", "uLayer", "uEchoAlpha",
                                          "uOffset", "uFill",    "uShadow", "uGhost", "uDetail",
                                          "uBg",     "uBgColor", "uMix",    "uTime",  "uFlash"};

class WisptrailRenderTest : public fxtest::GlTest {
  protected:
    void SetUp() override {
        fxtest::GlTest::SetUp();
        // Nothing is wrapped if the base fixture failed fatally; wrapped stays false, so TearDown
        // leaves the table alone.
        if (HasFatalFailure()) return;
        // Capture counts below assume the fixed 1/60 s step that CTest sets for this binary.
        ASSERT_TRUE(fxtest::requireSixtiethStep());
        ASSERT_TRUE(fx::ensureGlEntryPoints());
        // rec is global, so it is reset here before each test. saved is taken before any entry is
        // replaced.
        rec = Recorder{};
        rec.saved = fx::gl;
        fx::gl.glUseProgram = wUseProgram;
        fx::gl.glUniform1i = wUniform1i;
        fx::gl.glUniform1f = wUniform1f;
        fx::gl.glUniform2f = wUniform2f;
        fx::gl.glUniform3f = wUniform3f;
        fx::gl.glUniform1fv = wUniform1fv;
        fx::gl.glBindFramebuffer = wBindFramebuffer;
        fx::gl.glActiveTexture = wActiveTexture;
        fx::gl.glBlendEquation = wBlendEquation;
        fx::gl.glGenFramebuffers = wGenFramebuffers;
        fx::gl.glDeleteFramebuffers = wDeleteFramebuffers;
        fx::gl.glCheckFramebufferStatus = wCheckFramebufferStatus;
        // Set only after the table is swapped, so TearDown restores the table only when it was
        // actually changed.
        wrapped = true;
        // A 320 x 320 target, at least as large as every output the tests read back.
        target = fxtest::makeFramebuffer(kTargetSize, kTargetSize);
        ASSERT_NE(target.framebuffer(), 0u);
    }

    void TearDown() override {
        if (fxtest::sharedGl() != nullptr) {
            // DeInitGL runs while the wrappers are still installed, so its framebuffer deletions
            // are counted. The table is restored only after that.
            effect.DeInitGL();
            for (GLuint t : textures) fxtest::deleteTexture(t);
            target.release(gl());
        }
        if (wrapped) fx::gl = rec.saved;
    }

    void init(std::uint32_t w, std::uint32_t h) {
        const FFGLViewportStruct vp{0, 0, w, h};
        ASSERT_EQ(effect.InitGL(&vp), FF_SUCCESS);
    }

    void set(std::int32_t index, float value) {
        ASSERT_EQ(effect.SetFloatParameter(static_cast<FFUInt32>(index), value), FF_SUCCESS);
    }

    // Left part of the picture an opaque white subject, the rest transparent.
    GLuint halfSubject(int w, int h, int subjectColumns) {
        // Every byte starts at zero, which is transparent black. For example, halfSubject(32, 16,
        // 10) makes columns 0 to 9 opaque white.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < subjectColumns && x < w; ++x) {
                for (int c = 0; c < 4; ++c) px[(static_cast<std::size_t>(y) * w + x) * 4 + c] = 255;
            }
        }
        const GLuint t = fxtest::makeTextureRgba8(w, h, px);
        textures.push_back(t);
        return t;
    }

    // One frame of a w x h input; records the effect's GL calls when `recordCalls`.
    void frame(GLuint texture, int w, int h, bool recordCalls = false) {
        // Width and height are given both as the picture size and as the texture size, so the
        // input has no padding.
        FFGLTextureStruct tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h),
                              static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), texture};
        FFGLTextureStruct* inputs[] = {&tex};
        ProcessOpenGLStruct record{1, inputs, target.framebuffer()};
        // Events are cleared per frame, so a test sees only this frame's calls. Turning recording
        // off afterwards keeps the read-back and error check out of the log.
        rec.events.clear();
        rec.recording = recordCalls;
        ASSERT_EQ(effect.ProcessOpenGL(&record), FF_SUCCESS);
        rec.recording = false;
        EXPECT_EQ(gl().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::vector<std::uint8_t> read(int w, int h) {
        // The whole 320 x 320 target is read, then the first w pixels of each of the first h rows
        // are kept, with a row stride of kTargetSize * 4 bytes. A 32 x 16 read keeps 16 rows of
        // 128 bytes.
        std::vector<std::uint8_t> all =
            fxtest::readRgba8(target.framebuffer(), kTargetSize, kTargetSize);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < h; ++y) {
            const auto row = all.begin() + static_cast<std::ptrdiff_t>(y) * kTargetSize * 4;
            out.insert(out.end(), row, row + w * 4);
        }
        return out;
    }

    std::vector<std::uint32_t> locations(std::uint32_t program, const char* const* names,
                                         std::size_t count) {
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < count; ++i) {
            // The location is looked up through the saved table, so the lookup is not intercepted.
            // A location of -1 is reported as a failure.
            const GLint l = rec.saved.glGetUniformLocation(program, names[i]);
            EXPECT_GE(l, 0) << names[i];
            out.push_back(static_cast<std::uint32_t>(l));
        }
        return out;
    }

    static constexpr int kTargetSize = 320;
    Wisptrail effect;
    fxhost::HostFramebuffer target;
    std::vector<GLuint> textures;
    bool wrapped = false;
};

// Capture pass on capture frames only, into the layer the schedule chose; the composite pass
// into the host's target on every frame with the history on unit 1; every uniform set once,
// in declaration order, through the program in use.
TEST_F(WisptrailRenderTest, PassesAndUniformsInOrder) {
    init(32, 16);
    const GLuint in = halfSubject(32, 16, 10);
    const std::vector<std::uint32_t> captureOrder =
        locations(effect.captureProgram.program(), kCaptureUniforms, 5);
    const std::vector<std::uint32_t> compositeOrder =
        locations(effect.compositeProgram.program(), kCompositeUniforms, 20);
    int captures = 0;
    for (int n = 0; n < 12; ++n) {
        const std::int32_t writeBefore = effect.historyWrite;
        const std::int32_t filledBefore = effect.historyFilled;
        frame(in, 32, 16, true);
        // A capture is detected when the frame moved the write index or grew the filled count.
        const bool captured =
            effect.historyWrite != writeBefore || effect.historyFilled != filledBefore;
        captures += captured ? 1 : 0;

        std::vector<std::uint32_t> cap, comp, framebuffers, units;
        for (const Event& e : rec.events) {
            if (e.kind == Event::Uniform && e.program == effect.captureProgram.program())
                cap.push_back(e.value);
            if (e.kind == Event::Uniform && e.program == effect.compositeProgram.program())
                comp.push_back(e.value);
            // Any uniform set while recording must belong to one of the two programs.
            if (e.kind == Event::Uniform) {
                EXPECT_TRUE(e.program == effect.captureProgram.program() ||
                            e.program == effect.compositeProgram.program());
            }
            if (e.kind == Event::BindFramebuffer) framebuffers.push_back(e.value);
            if (e.kind == Event::ActiveTexture) units.push_back(e.value);
        }
        EXPECT_EQ(comp, compositeOrder) << "frame " << n;
        // Frame 0 skips the framebuffer and unit checks, because allocating the history binds
        // every layer.
        if (n == 0) {
            // The first frame also allocates the history (every layer bound and cleared).
            EXPECT_EQ(cap, captureOrder);
            EXPECT_TRUE(captured);
            continue;
        }
        if (captured) {
            ASSERT_GE(effect.historyWrite, 0);
            EXPECT_EQ(cap, captureOrder) << "frame " << n;
            // On a capture frame the binds are the layer just written and then the host's target.
            // The units are 0 for the capture pass, then 0 and 1 for the composite pass.
            const std::vector<std::uint32_t> expected = {
                effect.history.framebuffers()[static_cast<std::size_t>(effect.historyWrite)],
                target.framebuffer()};
            EXPECT_EQ(framebuffers, expected) << "frame " << n;
            EXPECT_EQ(units, (std::vector<std::uint32_t>{0, 0, 1})) << "frame " << n;
        } else {
            // On a frame without a capture, the capture program sets no uniform and only the
            // host's target is bound.
            EXPECT_TRUE(cap.empty()) << "frame " << n;
            EXPECT_EQ(framebuffers, std::vector<std::uint32_t>{target.framebuffer()})
                << "frame " << n;
            EXPECT_EQ(units, (std::vector<std::uint32_t>{0, 1})) << "frame " << n;
        }
    }
    // The first frame allocates and captures; at most 30 captures a second afterwards.
    EXPECT_GE(captures, 1);
    // Twelve frames at 1/60 s span 0.2 s. At 30 captures a second that allows six more after the
    // first, so seven at most.
    EXPECT_LE(captures, 7);
}

TEST_F(WisptrailRenderTest, ReinitialisedInstanceStartsFromAnEmptyHistory) {
    init(32, 16);
    set(effect.backgroundParam, 1.0f);
    set(effect.echoOffsetXParam, 0.1f);  // the echo lands right of the subject
    const GLuint in = halfSubject(32, 16, 8);
    // Ten frames give at least two captures, enough for echoes to appear.
    for (int n = 0; n < 10; ++n) frame(in, 32, 16);
    ASSERT_GE(effect.historyFilled, 2);
    // Echoes visible right of the subject.
    const std::vector<std::uint8_t> before = read(32, 16);
    // The red byte of row 8, column 9, just right of subject columns 0 to 7.
    EXPECT_GT(before[(8 * 32 + 9) * 4], 0) << "echo expected before re-initialisation";

    effect.DeInitGL();
    EXPECT_EQ(effect.history.texture(), 0u);
    EXPECT_EQ(effect.historyFilled, 0);
    init(32, 16);
    // In the first two frames after InitGL, no echo may appear in columns 8 to 31 of row 8. The
    // test expects a single capture over those frames.
    for (int n = 0; n < 2; ++n) {
        frame(in, 32, 16);
        const std::vector<std::uint8_t> px = read(32, 16);
        for (int x = 8; x < 32; ++x) {
            EXPECT_EQ(px[(8 * 32 + x) * 4], 0) << "frame " << n << ", column " << x;
        }
    }
    EXPECT_EQ(effect.historyFilled, 1);
}

TEST_F(WisptrailRenderTest, UnallocatableHistoryGivesPerformerOverBackgroundOnly) {
    init(32, 16);
    set(effect.backgroundParam, 2.0f);  // white
    set(effect.echoesParam, 8.0f);
    set(effect.echoOffsetXParam, 0.1f);
    set(effect.echoFadeParam, 0.0f);
    // Every framebuffer completeness check now fails, so each attempt to allocate the history
    // fails.
    rec.failFramebuffers = true;
    const GLuint in = halfSubject(32, 16, 8);
    for (int n = 0; n < 8; ++n) {
        frame(in, 32, 16, true);
        EXPECT_EQ(effect.history.texture(), 0u);
        EXPECT_TRUE(effect.history.framebuffers().empty());
        EXPECT_LE(effect.historyFilled, 1);
        // After the failed allocation the only target of the frame is the host's.
        bool drawing = false;
        for (const Event& e : rec.events) {
            // Binds before the first glUseProgram are ignored; they are the allocation attempts.
            // From the first program use on, only the host's target may be bound.
            drawing |= e.kind == Event::UseProgram;
            if (drawing && e.kind == Event::BindFramebuffer) {
                EXPECT_EQ(e.value, target.framebuffer()) << "frame " << n;
            }
            if (e.kind == Event::UseProgram) {
                // Without a history the capture program is never used.
                EXPECT_NE(e.value, effect.captureProgram.program()) << "capture drawn, frame " << n;
            }
        }
        const std::vector<std::uint8_t> px = read(32, 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 32 + x) * 4];
                if (x < 8) {  // fill colour of the duotone performer
                    EXPECT_EQ(p[0], 224) << x << "," << y;
                    EXPECT_EQ(p[1], 22) << x << "," << y;
                } else {  // white background, no echo
                    EXPECT_EQ(p[0], 255) << x << "," << y;
                    EXPECT_EQ(p[1], 255) << x << "," << y;
                    EXPECT_EQ(p[2], 255) << x << "," << y;
                }
            }
        }
    }
    // Once allocation works again the ring starts and echoes follow.
    rec.failFramebuffers = false;
    // Four frames with working framebuffers are enough for the test to expect the history texture
    // and at least two captures.
    for (int n = 0; n < 4; ++n) frame(in, 32, 16);
    EXPECT_NE(effect.history.texture(), 0u);
    EXPECT_GE(effect.historyFilled, 2);
}

TEST_F(WisptrailRenderTest, OddTinyAndWideOutputsRender) {
    struct Case {
        int w, h, historyW, historyH;
    };
    // In these cases the history has the output's size, raised to at least 16 on each side. For
    // example, 3 x 5 gives 16 x 16, 17 x 9 gives 17 x 16, and 1 x 319 gives 16 x 319.
    const Case cases[] = {
        {1, 1, 16, 16},    {3, 5, 16, 16},    {17, 9, 17, 16},  {319, 1, 319, 16},
        {1, 319, 16, 319}, {320, 3, 320, 16}, {97, 61, 97, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        init(static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h));
        set(effect.subjectKeyParam, 5.0f);  // whole picture
        set(effect.echoesParam, 8.0f);
        set(effect.echoOffsetXParam, -0.1f);
        set(effect.echoOffsetYParam, 0.1f);
        // With subjectColumns equal to the width, the whole input is opaque white.
        const GLuint in = halfSubject(c.w, c.h, c.w);
        for (int n = 0; n < 6; ++n) frame(in, c.w, c.h);
        EXPECT_EQ(effect.history.width(), c.historyW);
        EXPECT_EQ(effect.history.height(), c.historyH);
        const std::vector<std::uint8_t> px = read(c.w, c.h);
        // ASSERT stops at the first wrong pixel, so a failing size reports one pixel instead of
        // flooding the output.
        for (std::size_t i = 0; i < px.size(); i += 4) {
            ASSERT_EQ(px[i], 224) << "pixel " << i / 4;  // the whole picture is the performer
            ASSERT_EQ(px[i + 3], 255) << "pixel " << i / 4;
        }
        // Each case is torn down, so the next InitGL starts from a new history.
        effect.DeInitGL();
    }
}

TEST_F(WisptrailRenderTest, ChangingSizeEveryFrameLeaksNothing) {
    // The list returns to 64 x 32 and ends at 320 x 320. It is run three rounds, so every size
    // follows several different sizes.
    const int sizes[][2] = {{64, 32}, {33, 17}, {1, 1}, {300, 7}, {16, 300}, {64, 32}, {320, 320}};
    init(64, 32);
    const GLuint in = halfSubject(64, 32, 20);
    std::set<GLuint> historyTextures;
    for (int round = 0; round < 3; ++round) {
        for (const auto& s : sizes) {
            const FFGLViewportStruct vp{0, 0, static_cast<FFUInt32>(s[0]),
                                        static_cast<FFUInt32>(s[1])};
            ASSERT_EQ(effect.Resize(&vp), FF_SUCCESS);
            frame(in, 64, 32);
            ASSERT_NE(effect.history.texture(), 0u);
            historyTextures.insert(effect.history.texture());
            // Live framebuffers (made minus deleted) must equal the number the history holds, so
            // each reallocation has to delete the previous layers.
            EXPECT_EQ(rec.framebuffersMade - rec.framebuffersDeleted,
                      static_cast<long>(effect.history.framebuffers().size()))
                << s[0] << "x" << s[1];
        }
    }
    // Every history texture except the current one must already be gone.
    for (GLuint t : historyTextures) {
        if (t != effect.history.texture()) {
            EXPECT_FALSE(gl().glIsTexture(t)) << "history texture " << t << " still alive";
        }
    }
    effect.DeInitGL();
    // After DeInitGL every framebuffer made has been deleted, and no history texture survives.
    EXPECT_EQ(rec.framebuffersMade, rec.framebuffersDeleted);
    for (GLuint t : historyTextures) EXPECT_FALSE(gl().glIsTexture(t)) << t;
}

}  // namespace

namespace {

// Outputs of 2560 x 16 and 5120 x 32 both give a 1280 x 16 history: the ring and its contents
// carry over; a size that changes the history starts it over.
TEST_F(WisptrailRenderTest, HistoryKeptWhileItsSizeIsUnchanged) {
    init(2560, 16);
    const GLuint in = halfSubject(64, 32, 20);
    for (int n = 0; n < 8; ++n) frame(in, 64, 32);
    ASSERT_EQ(effect.history.width(), 1280);
    ASSERT_EQ(effect.history.height(), 16);
    const GLuint texture = effect.history.texture();
    const std::int32_t filled = effect.historyFilled;
    // At least three captures, so keeping or losing the ring shows in historyFilled.
    ASSERT_GE(filled, 3);

    struct Step {
        FFUInt32 w, h;
        bool restarts;
    };
    // 5120 x 32 and 2560 x 16 both keep the 1280 x 16 history. 200 x 100 changes it, so the ring
    // starts over.
    const Step steps[] = {{5120, 32, false}, {2560, 16, false}, {200, 100, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::int32_t filledBefore = effect.historyFilled;
        const FFGLViewportStruct vp{0, 0, s.w, s.h};
        ASSERT_EQ(effect.Resize(&vp), FF_SUCCESS);
        // Two frames at the 1/60 s step, in which the test expects exactly one capture.
        frame(in, 64, 32);
        frame(in, 64, 32);
        if (s.restarts) {
            EXPECT_EQ(effect.historyFilled, 1);  // one capture since the reallocation
        } else {
            EXPECT_EQ(effect.history.texture(), texture);
            EXPECT_EQ(effect.historyFilled, filledBefore + 1);
        }
    }
}

// "Mix" 0 shows the input untouched, yet the history keeps recording.
TEST_F(WisptrailRenderTest, MixZeroOutputsTheInputAndKeepsRecording) {
    init(32, 16);
    set(effect.mixParam, 0.0f);
    set(effect.backgroundParam, 2.0f);
    std::vector<std::uint8_t> px(32 * 16 * 4);
    // Multiplying by 37 modulo 256 gives a byte pattern varied enough that any changed channel
    // shows.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) % 256);
    for (std::size_t i = 3; i < px.size(); i += 4) {
        px[i] = 255;  // opaque, so the 8-bit input is exactly representable
    }
    const GLuint in = fxtest::makeTextureRgba8(32, 16, px);
    textures.push_back(in);
    for (int n = 0; n < 6; ++n) {
        frame(in, 32, 16);
        // With mix 0, the output bytes must equal the input bytes on every frame.
        EXPECT_EQ(read(32, 16), px) << "frame " << n;
    }
    // Six frames at 1/60 s: the test expects three captures, one every other frame starting with
    // the first.
    EXPECT_EQ(effect.historyFilled, 3);
}

}  // namespace
