#include "gst/FrameStep.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "base/NumberText.h"
#include "gst/FrameStepTestSeams.h"

namespace ffglgst {

namespace {

std::mutex stepLock;
bool stepDecided = false;
double decidedStep = 0.0;

}  // namespace

void reserveFixedStepVariable() {
    std::lock_guard<std::mutex> guard(stepLock);
    if (std::getenv(kFixedStepVariable) == nullptr) setenv(kFixedStepVariable, "", 0);
}

double fixedStepOf(const char* text) {
    // The module's own reading rule (the same source file), so that odd texts (other white
    // space, numbers beyond a double's range) give the step the module will take.
    const double value = fx::readDecimal(text);
    if (!(value > 0.0)) return 0.0;
    return std::min(value, 0.1);
}

double settleFixedStep(double wanted) {
    std::lock_guard<std::mutex> guard(stepLock);
    if (stepDecided) return decidedStep;
    stepDecided = true;
    const char* own = std::getenv(kFixedStepVariable);
    if (own != nullptr && *own != '\0') {
        decidedStep = fixedStepOf(own);
    } else if (wanted > 0.0) {
        char text[64];
        const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, wanted);
        *written.ptr = '\0';
        setenv(kFixedStepVariable, text, 1);
        decidedStep = std::min(wanted, 0.1);
    } else {
        decidedStep = 0.0;
    }
    return decidedStep;
}

void forgetFixedStepForTesting() {
    std::lock_guard<std::mutex> guard(stepLock);
    stepDecided = false;
    decidedStep = 0.0;
}

}  // namespace ffglgst
