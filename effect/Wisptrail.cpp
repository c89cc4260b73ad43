/*
 * Registers the effect's parameters in a fixed order and provides the module's non-throwing
 * factory.
 */
#include "effect/Wisptrail.h"

#include <new>

Wisptrail::Wisptrail() {
    // Option order is the index the schedule tests: 1 is Red Pop Dark and 9 is Stutter.
    styleParam = addOption("Style",
                           {"Red Pop", "Red Pop Dark", "RGB Trail", "Ghost Negative", "Neon Trails",
                            "Rainbow Echo", "Shadow Trail", "X-Ray", "Duotone Custom", "Stutter"},
                           0, "Look");
    // A colour occupies three consecutive value slots starting at the returned index, which render
    // reads as index + 0..2.
    fillColorParam = addColor("Fill Color", 0.878f, 0.086f, 0.118f, "Look");
    shadowColorParam = addColor("Shadow Color", 0.12f, 0.62f, 0.58f, "Look");
    ghostTintParam = addColor("Ghost Tint", 1.0f, 1.0f, 1.0f, "Look");
    detailParam = addFloat("Detail", 0.55f, 0.0f, 1.0f, "Look");
    backgroundParam =
        addOption("Background",
                  {"Cream", "Black", "White", "Original Background", "Transparent", "Custom Color"},
                  0, "Look");
    backgroundColorParam = addColor("Background Color", 0.9f, 0.88f, 0.85f, "Look");
    // The range 1..8 matches the eight echo slots; echoCountOf still clamps whatever value
    // arrives.
    echoesParam = addFloat("Echoes", 1.0f, 1.0f, 8.0f, "Echo");
    // The lower bound of 0.03 s sits just under the base 1/30 s capture interval.
    echoDelayParam = addFloat("Echo Delay", 0.22f, 0.03f, 1.0f, "Echo");
    echoFadeParam = addFloat("Echo Fade", 0.25f, 0.0f, 1.0f, "Echo");
    echoOffsetXParam = addFloat("Echo Offset X", 0.0f, -0.1f, 0.1f, "Echo");
    echoOffsetYParam = addFloat("Echo Offset Y", 0.0f, -0.1f, 0.1f, "Echo");
    beatFlashParam = addBool("Beat Flash", false, "Echo");
    freezeEchoParam = addEvent("Freeze Echo", "Echo");
    subjectKeyParam = addOption("Subject Key",
                                {"Input Alpha (keyed)", "Bright Subject", "Dark Subject",
                                 "Green Screen", "Blue Screen", "Whole Picture"},
                                0, "Key");
    keyThresholdParam = addFloat("Key Threshold", 0.35f, 0.0f, 1.0f, "Key");
    keySoftnessParam = addFloat("Key Softness", 0.08f, 0.0f, 0.5f, "Key");
    mixParam = addFloat("Mix", 1.0f, 0.0f, 1.0f, "Output");
    finishParameters();
}

Wisptrail::~Wisptrail() = default;

FFResult Wisptrail::createInstance(CFFGLPlugin** instance) {
    // A null out-pointer fails before anything is built.
    if (instance == nullptr) return FF_FAIL;
    *instance = nullptr;
    try {
        // nothrow covers the object's own allocation, and the catch covers exceptions thrown
        // inside the constructor; in both cases *instance stays null.
        Wisptrail* created = new (std::nothrow) Wisptrail();
        if (created == nullptr) return FF_FAIL;
        *instance = created;
        return FF_SUCCESS;
    } catch (...) {
        // The constructor's own allocations failed; nothing was handed out.
        return FF_FAIL;
    }
}
