// The fixed set of frames that the Windows DLL (under Wine) and the Linux module both render:
// a moving square performer, keyed in each of the key modes, in several looks and on several
// backgrounds, with echoes, beat flash, a freeze press and a partial mix. Everything that
// reaches the module is the same on both sides; the effect's clock must run on the fixed step
// (FXVYR_FIXED_DT = kFixedStep) so that time does not depend on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostGl.h"
#include "tests/windows/ModuleDriver.h"

namespace wintest {

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 120;
constexpr const char* kFixedStepVariable = "FXVYR_FIXED_DT";
constexpr const char* kFixedStep = "0.0333333333";

// What lies around the performer in the input picture, matched to a key mode.
enum class InputKind { KeyedAlpha, BrightOnDark, DarkOnLight, GreenScreen, BlueScreen, Whole };

struct Setting {
    const char* name;  // the parameter's name as the host sees it
    float value;
};

struct Scene {
    const char* id;
    InputKind input;
    std::vector<Setting> settings;
    int frames;
    int freezeFrame;              // frame before which "Freeze Echo" goes high (-1: never)
    bool hostBeat;                // send SetBeatInfo before every frame
    std::uint32_t hardwareWidth;  // input texture larger than the picture (0: same size)
    std::uint32_t hardwareHeight;
};

const std::vector<Scene>& scenes();

// The input picture of one frame: premultiplied RGBA8, bottom row first.
std::vector<std::uint8_t> inputPicture(InputKind kind, int frame, int width, int height);

// True when the fixed step is set in this process's environment as the frame set needs it.
bool fixedStepIsSet(std::string& error);

// Renders every frame of `scene` through one new GL instance of the module, with the host's
// context current, and reads each output back (RGBA8, bottom row first).
bool renderScene(const ModuleDriver& module, const fxhost::HostGl& gl, const Scene& scene,
                 std::vector<std::vector<std::uint8_t>>& frames, std::string& error);

// "<scene id>-<frame, two digits>.rgba"
std::string frameFileName(const Scene& scene, int frame);

// Frame files: "VYRF", width and height as little-endian 32-bit values, then the pixels.
bool writeFrame(const std::string& path, int width, int height,
                const std::vector<std::uint8_t>& pixels, std::string& error);
bool readFrame(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& pixels,
               std::string& error);

bool writeText(const std::string& path, const std::string& text, std::string& error);
bool readText(const std::string& path, std::string& text, std::string& error);

struct FrameDifference {
    int largest = 0;                // largest per-channel difference, 0..255
    std::size_t overTolerance = 0;  // channels that differ by more than the tolerance
    int x = -1;                     // where the largest difference is (first such channel)
    int y = -1;
    int channel = -1;
};
FrameDifference compareFrames(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b, int width, int tolerance);

}  // namespace wintest
