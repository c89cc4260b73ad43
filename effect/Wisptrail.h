// The Wisptrail effect: a keyed performer drawn in one of ten looks over a chosen background,
// with up to eight delayed ghost echoes recorded into a GPU history ring.
#pragma once

#include <cstdint>

#include "ffgl/FFGLPlugin.h"
#include "framework/FxPlugin.h"
#include "gl/ShaderProgram.h"
#include "gl/TextureArray.h"

class Wisptrail : public fx::FxPlugin {
  public:
    Wisptrail();
    ~Wisptrail() override;

    // The module's factory: one new Wisptrail into *instance. FF_FAIL (and null) when it could
    // not be built.
    static FFResult createInstance(CFFGLPlugin** instance);

    // Hooks (effect/WisptrailGL.cpp).
    bool initGL() override;
    void deinitGL() override;
    void render(const fx::FrameContext& context) override;

    // Parameter indices, as registration returned them; colours hold their red channel.
    std::int32_t styleParam = -1;
    std::int32_t echoesParam = -1;
    std::int32_t echoDelayParam = -1;
    std::int32_t echoFadeParam = -1;
    std::int32_t echoOffsetXParam = -1;
    std::int32_t echoOffsetYParam = -1;
    std::int32_t fillColorParam = -1;
    std::int32_t shadowColorParam = -1;
    std::int32_t ghostTintParam = -1;
    std::int32_t detailParam = -1;
    std::int32_t backgroundParam = -1;
    std::int32_t backgroundColorParam = -1;
    std::int32_t subjectKeyParam = -1;
    std::int32_t keyThresholdParam = -1;
    std::int32_t keySoftnessParam = -1;
    std::int32_t beatFlashParam = -1;
    std::int32_t freezeEchoParam = -1;
    std::int32_t mixParam = -1;

    fx::ShaderProgram captureProgram;
    fx::ShaderProgram compositeProgram;
    fx::TextureArray history;
    std::int32_t historyWrite = -1;
    std::int32_t historyFilled = 0;
    float captureClock = 1.0f;
    float freezeHold = 0.0f;

    // Tests reach the framework's stores of a Wisptrail through this.
    friend struct WisptrailTestAccess;
};
