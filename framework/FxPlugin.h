// The framework's base class for effects: turns the host operations into three hooks
// (initGL, deinitGL, render), keeps the typed parameter table, and runs the effect clock and
// beat tracking that every frame hands to the effect. One class, defined by job in three files:
// FxPlugin.cpp (construction, the GL lifecycle, frames), FxPluginClock.cpp (the clock and beat
// steps, the host's time and beat) and FxPluginParameters.cpp (registration, the host's parameter
// operations, events).
//
// Threads: each instance is driven by one thread at a time, the one that has the instance's GL
// context current. InitGL, DeInitGL and ProcessOpenGL (and the hooks they call) make GL calls in
// that context; the parameter, time and beat operations make none. Instances share no state
// except the clock's start and the fixed step (framework/Clock.h), so instances on different
// threads, each with its own context, run at the same time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ffgl/FFGLPlugin.h"
#include "framework/FrameContext.h"
#include "framework/Parameters.h"
#include "gl/DrawContext.h"

namespace fx {

class FxPlugin : public CFFGLPlugin {
  public:
    FxPlugin();
    ~FxPlugin() override;

    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    const char* GetParameterDisplay(FFUInt32 index) override;
    FFResult SetFloatParameter(FFUInt32 index, float value) override;
    FFResult SetTextParameter(FFUInt32 index, const char* value) override;
    float GetFloatParameter(FFUInt32 index) override;
    const char* GetTextParameter(FFUInt32 index) override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
    FFResult SetTime(double time) override;
    void SetBeatInfo(float bpm, float barPhase) override;

  protected:
    // Registration, from an effect's constructor only. Each returns the index of the first
    // parameter it added. `group` may be null (no group).
    std::int32_t addFloat(const char* name, float defaultValue, float min, float max,
                          const char* group = nullptr);
    std::int32_t addOption(const char* name, std::initializer_list<const char*> optionNames,
                           std::int32_t defaultIndex, const char* group = nullptr);
    std::int32_t addOption(const char* name, const std::vector<const char*>& optionNames,
                           std::int32_t defaultIndex, const char* group = nullptr);
    // Adds three parameters: red (name), green (name + "_green"), blue (name + "_blue").
    std::int32_t addColor(const char* name, float red, float green, float blue,
                          const char* group = nullptr);
    std::int32_t addBool(const char* name, bool defaultValue, const char* group = nullptr);
    std::int32_t addEvent(const char* name, const char* group = nullptr);
    std::int32_t addText(const char* name, const char* defaultText, const char* group = nullptr);
    // Sizes the counter and display stores; the last step of an effect's constructor.
    void finishParameters();

    // True once for every batch of rising edges an event parameter received since the last
    // true; false for any index that is not a parameter.
    bool consumeEvent(std::int32_t index);

    // Steps 1 to 4 of a frame, without GL: validates the host's record and, when it is
    // accepted, advances the clock and the beat and fills `context`. False (nothing changed)
    // when the frame is refused.
    bool prepareFrame(const ProcessOpenGLStruct* frame, FrameContext& context);

    // The effect's hooks, called by the framework only.
    virtual bool initGL() = 0;
    virtual void deinitGL() = 0;
    virtual void render(const FrameContext& context) = 0;

    DrawContext drawContext;

    // The parameter records are the table hosts query (CFFGLPluginManager::params); the
    // stores below run beside it, by the same index.
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> textChanges;
    std::vector<std::int32_t> eventCounts;
    std::vector<std::int32_t> eventsSeen;
    std::vector<std::string> displays;

    bool glReady = false;
    bool effectGLReady = false;

    double effectTime = 0.0;
    double lastClockTime = -1.0;
    float hostBpm = 120.0f;
    float hostBarPhase = 0.0f;
    float prevHostBarPhase = -1.0f;
    bool hostSynced = false;
    double barCount = 0.0;
    double freeBeat = 0.0;
    double prevBeat = -1.0;
    std::uint32_t frameCounter = 0;

  private:
    // Registers the record and starts the parameter's value (or text) at its default.
    std::int32_t appendParam(ParamRecord record);
    std::int32_t addOptionFrom(const char* name, const char* const* optionNames, std::size_t count,
                               std::int32_t defaultIndex, const char* group);
    // Clock step: fills time, deltaTime and frameIndex; returns the step in seconds.
    double stepClock(FrameContext& context);
    // Beat step: fills bpm, beat, barPhase, newBeat and newBar.
    void stepBeat(FrameContext& context, double dt);
};

}  // namespace fx
