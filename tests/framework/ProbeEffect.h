// A small effect for the framework tests: one parameter of every kind, hooks that count their
// calls, and the framework's protected state opened up for inspection.
#pragma once

#include <cstdint>
#include <new>

#include "framework/FxPlugin.h"

namespace fxtest {

// Test double for fx::FxPlugin: it registers one parameter of each kind, counts its GL hooks, and
// republishes protected framework members as public.
class ProbeEffect : public fx::FxPlugin {
  public:
    // Each add call returns an index, which is kept in the matching field below; finishParameters
    // runs only after all seven registrations.
    ProbeEffect() {
        floatParam = addFloat("Offset", 0.05f, -0.1f, 0.1f, "Main");
        optionParam = addOption("Mode", {"Zero", "One", "Two", "Three", "Four", "Five"}, 0, "Main");
        boolParam = addBool("Switch", true);
        eventParam = addEvent("Trigger", "Main");
        colorParam = addColor("Tint", 0.25f, 0.5f, 0.75f, "Look");
        textParam = addText("Caption", "hello", "Text");
        wideParam = addFloat("Wide", 3.0f, 1.0f, 8.0f);
        finishParameters();
    }

    // The counter is raised before the throw check, so a call that throws std::bad_alloc is still
    // counted; otherwise the call returns initResult.
    bool initGL() override {
        ++initCalls;
        if (initThrows) throw std::bad_alloc();
        return initResult;
    }
    void deinitGL() override { ++deinitCalls; }
    // Keeps a copy of the latest context so a test can read what the framework passed to render.
    void render(const fx::FrameContext& context) override {
        ++renderCalls;
        lastContext = context;
    }

    using fx::FxPlugin::consumeEvent;
    using fx::FxPlugin::prepareFrame;

    using fx::FxPlugin::addFloat;
    using fx::FxPlugin::drawContext;
    using fx::FxPlugin::effectGLReady;
    using fx::FxPlugin::eventCounts;
    using fx::FxPlugin::eventsSeen;
    using fx::FxPlugin::finishParameters;
    using fx::FxPlugin::glReady;
    using fx::FxPlugin::ParamRecords;
    using fx::FxPlugin::textChanges;
    using fx::FxPlugin::texts;
    using fx::FxPlugin::values;

    using fx::FxPlugin::barCount;
    using fx::FxPlugin::frameCounter;
    using fx::FxPlugin::hostBarPhase;
    using fx::FxPlugin::hostBpm;
    using fx::FxPlugin::hostSynced;

    // Stays -1 until the constructor stores the index returned by the matching add call.
    std::int32_t floatParam = -1;
    std::int32_t optionParam = -1;
    std::int32_t boolParam = -1;
    std::int32_t eventParam = -1;
    std::int32_t colorParam = -1;
    std::int32_t textParam = -1;
    std::int32_t wideParam = -1;

    // Tests set initResult and initThrows before the framework calls initGL, to steer its outcome.
    bool initResult = true;
    bool initThrows = false;
    int initCalls = 0;
    int deinitCalls = 0;
    int renderCalls = 0;
    fx::FrameContext lastContext;
};

}  // namespace fxtest
