/*
 * Builds synthetic input pictures, drives a loaded module through a fixed list of scenes frame by
 * frame, and stores, loads and compares the frames that come back. renderScene takes one Scene
 * from scenes(), makes a host framebuffer and input texture, applies the scene's settings by
 * parameter name, then for each frame uploads a fresh inputPicture, optionally sends beat info and
 * a one-frame Freeze Echo pulse, processes, and reads the result back as RGBA bytes. writeFrame
 * and readFrame keep those bytes in a small file with a 12-byte header, and compareFrames reports
 * how far two such frames differ. fixedStepIsSet guards the environment variable the effect's
 * clock depends on, since the frames change with it.
 */
#include "tests/windows/FrameSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/Frames.h"

namespace wintest {

namespace {

using fxhost::kFfSuccess;

// Option and switch values are given as the host sends them (an option's element value is
// its index).
const std::vector<Scene> kScenes = {
    {"red-pop-cream-alpha",
     InputKind::KeyedAlpha,
     {{"Style", 0},
      {"Background", 0},
      {"Subject Key", 0},
      {"Echoes", 4},
      {"Echo Delay", 0.1f},
      {"Echo Fade", 0.3f},
      {"Echo Offset X", 0.03f}},
     16,
     -1,
     false,
     0,
     0},
    {"red-pop-dark-cream-alpha",
     InputKind::KeyedAlpha,
     {{"Style", 1},
      {"Background", 0},
      {"Subject Key", 0},
      {"Echoes", 3},
      {"Echo Delay", 0.07f},
      {"Echo Offset Y", -0.02f}},
     12,
     -1,
     false,
     0,
     0},
    {"rgb-trail-black-bright",
     InputKind::BrightOnDark,
     {{"Style", 2},
      {"Background", 1},
      {"Subject Key", 1},
      {"Key Threshold", 0.4f},
      {"Echoes", 6},
      {"Echo Delay", 0.05f}},
     14,
     -1,
     false,
     0,
     0},
    {"neon-original-green",
     InputKind::GreenScreen,
     {{"Style", 4},
      {"Background", 3},
      {"Subject Key", 3},
      {"Key Softness", 0.12f},
      {"Echoes", 5},
      {"Echo Delay", 0.06f},
      {"Echo Offset X", -0.015f}},
     12,
     -1,
     false,
     192,
     128},
    {"xray-transparent-dark",
     InputKind::DarkOnLight,
     {{"Style", 7}, {"Background", 4}, {"Subject Key", 2}, {"Echoes", 3}, {"Echo Delay", 0.1f}},
     12,
     -1,
     false,
     0,
     0},
    {"stutter-custom-blue-beat",
     InputKind::BlueScreen,
     {{"Style", 9},
      {"Background", 5},
      {"Background Color", 0.2f},
      {"Background Color_green", 0.1f},
      {"Background Color_blue", 0.4f},
      {"Subject Key", 4},
      {"Echoes", 4},
      {"Echo Delay", 0.1f},
      {"Beat Flash", 1}},
     16,
     -1,
     true,
     0,
     0},
    {"rainbow-white-whole-mix-freeze",
     InputKind::Whole,
     {{"Style", 5},
      {"Background", 2},
      {"Subject Key", 5},
      {"Echoes", 8},
      {"Echo Delay", 0.04f},
      {"Echo Offset X", 0.01f},
      {"Mix", 0.7f}},
     14,
     6,
     false,
     0,
     0},
    {"ghost-negative-white-bright",
     InputKind::BrightOnDark,
     {{"Style", 3},
      {"Background", 2},
      {"Subject Key", 1},
      {"Echoes", 2},
      {"Echo Delay", 0.1f},
      {"Echo Offset Y", 0.03f}},
     8,
     -1,
     false,
     0,
     0},
    {"duotone-custom-black-alpha",
     InputKind::KeyedAlpha,
     {{"Style", 8},
      {"Background", 1},
      {"Detail", 0.2f},
      {"Fill Color", 0.1f},
      {"Fill Color_green", 0.6f},
      {"Fill Color_blue", 0.9f},
      {"Ghost Tint", 1.0f},
      {"Ghost Tint_green", 0.5f},
      {"Ghost Tint_blue", 0.2f},
      {"Echoes", 3}},
     8,
     -1,
     false,
     0,
     0},
    {"shadow-trail-cream-alpha",
     InputKind::KeyedAlpha,
     {{"Style", 6},
      {"Background", 0},
      {"Echoes", 4},
      {"Echo Delay", 0.08f},
      {"Echo Offset X", -0.04f},
      {"Echo Fade", 0.1f}},
     10,
     -1,
     false,
     0,
     0},
};

// Saturates to 0..255, so 300 becomes 255 and -4 becomes 0.
std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Writes one pixel at (x, y) of a row-major buffer, four bytes per pixel; x and y must lie inside
// the picture because the index is not checked.
void putPixel(std::vector<std::uint8_t>& pixels, int width, int x, int y, int r, int g, int b,
              int a) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           4;
    // Premultiplied: colour scaled by alpha.
    pixels[at + 0] = clampByte(r * a / 255);
    // Integer scaling rounds down: r = 200 with a = 170 stores 34000 / 255 = 133.
    pixels[at + 1] = clampByte(g * a / 255);
    pixels[at + 2] = clampByte(b * a / 255);
    pixels[at + 3] = clampByte(a);
}

// Stores value little-endian, lowest byte first, so 640 (0x280) becomes 0x80 0x02 0x00 0x00
// whatever the machine's byte order.
void put32(unsigned char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
}

// Inverse of put32: rebuilds the value from four little-endian bytes.
std::uint32_t get32(const unsigned char* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

}  // namespace

// The list is built once at static initialisation; callers get a reference, not a copy.
const std::vector<Scene>& scenes() {
    return kScenes;
}

// Returns a premultiplied RGBA picture of a textured 40-pixel square whose look and ground depend
// on kind; KeyedAlpha leaves the ground transparent, the other kinds are opaque everywhere.
std::vector<std::uint8_t> inputPicture(InputKind kind, int frame, int width, int height) {
    std::vector<std::uint8_t> pixels(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    // The square moves right and up a little every frame.
    const int side = 40;
    // left starts at 12 and steps 7 pixels a frame, wrapping before the square passes width -
    // side; for a width of 100 the modulus is 48, so frame 7 gives 12 + 49 % 48 = 13. Width must
    // exceed 52 and height 70, or the modulus is zero or negative.
    const int left = 12 + (7 * frame) % (width - side - 12);
    const int bottom = 30 + (3 * frame) % (height - side - 30);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Distance outside the square in pixels (0 inside); the edge is two pixels soft.
            const int dx = x < left ? left - x : (x >= left + side ? x - (left + side - 1) : 0);
            const int dy =
                y < bottom ? bottom - y : (y >= bottom + side ? y - (bottom + side - 1) : 0);
            // Taking the larger of dx and dy makes the soft edge square at the corners: coverage
            // is 255, 170, 85 at distances 0, 1, 2 and 0 beyond.
            const int outside = dx > dy ? dx : dy;
            const int coverage =
                outside == 0 ? 255 : (outside == 1 ? 170 : (outside == 2 ? 85 : 0));
            // A textured performer, so that luma-driven looks have detail to work with.
            int r = 120 + (x * 3) % 120;
            int g = 60 + (y * 5) % 150;
            int b = 40 + (x + y) % 80;
            int bgR = 0, bgG = 0, bgB = 0, bgA = 0;
            // Each kind overrides the subject's colours and sets a ground; KeyedAlpha keeps the
            // textured colours and leaves bgA at 0.
            switch (kind) {
                case InputKind::KeyedAlpha:
                    break;
                case InputKind::BrightOnDark:
                    r = 200 + (x % 40);
                    g = 190 + (y % 50);
                    b = 170 + ((x + y) % 60);
                    bgR = 20;
                    bgG = 22;
                    bgB = 30;
                    bgA = 255;
                    break;
                case InputKind::DarkOnLight:
                    r = 20 + (x % 50);
                    g = 30 + (y % 40);
                    b = 40 + ((x * y) % 30);
                    bgR = 235;
                    bgG = 232;
                    bgB = 228;
                    bgA = 255;
                    break;
                case InputKind::GreenScreen:
                    r = 200 + (x % 40);
                    g = 140 + (y % 30);
                    b = 110 + ((x + y) % 40);
                    bgR = 30 + (x % 8);
                    bgG = 200 - (y % 10);
                    bgB = 60;
                    bgA = 255;
                    break;
                case InputKind::BlueScreen:
                    r = 210 + (y % 30);
                    g = 170 + (x % 40);
                    b = 110 + ((x + y) % 30);
                    bgR = 20;
                    bgG = 40 + (x % 10);
                    bgB = 210;
                    bgA = 255;
                    break;
                case InputKind::Whole:
                    bgR = x * 255 / width;
                    bgG = y * 255 / height;
                    bgB = 128;
                    bgA = 255;
                    break;
            }
            // Only KeyedAlpha reaches here with bgA 0: coverage becomes the alpha, so edge pixels
            // carry partial, premultiplied alpha.
            if (bgA == 0) {
                putPixel(pixels, width, x, y, r, g, b, coverage);
            } else {
                // Blends subject over ground by coverage; with r = 220, coverage 170 and bgR 20
                // this is (37400 + 1700) / 255 = 153, and alpha 255 leaves it unchanged in
                // putPixel.
                const int mixR = (r * coverage + bgR * (255 - coverage)) / 255;
                const int mixG = (g * coverage + bgG * (255 - coverage)) / 255;
                const int mixB = (b * coverage + bgB * (255 - coverage)) / 255;
                putPixel(pixels, width, x, y, mixR, mixG, mixB, bgA);
            }
        }
    }
    return pixels;
}

// The comparison is on the exact text, so a numerically equal value spelt differently is rejected;
// the error shows the value found or "unset".
bool fixedStepIsSet(std::string& error) {
    const char* value = std::getenv(kFixedStepVariable);
    if (value == nullptr || std::strcmp(value, kFixedStep) != 0) {
        error = std::string(kFixedStepVariable) + " must be " + kFixedStep + " (it is " +
                (value == nullptr ? std::string("unset") : "\"" + std::string(value) + "\"") +
                "): the frames depend on the effect's clock";
        return false;
    }
    return true;
}

// Returns true only when every frame was processed and the instance was removed successfully; on
// failure, frames keeps the frames read before the failing step and error says why.
bool renderScene(const ModuleDriver& module, const fxhost::HostGl& gl, const Scene& scene,
                 std::vector<std::vector<std::uint8_t>>& frames, std::string& error) {
    frames.clear();
    const auto width = static_cast<std::uint32_t>(kFrameWidth);
    const auto height = static_cast<std::uint32_t>(kFrameHeight);
    fxhost::HostFramebuffer target;
    if (!target.create(gl, width, height)) {
        error = "cannot make the host framebuffer";
        return false;
    }
    fxhost::HostTexture input;
    const std::vector<std::uint8_t> first = inputPicture(scene.input, 0, kFrameWidth, kFrameHeight);
    if (!input.create(gl, fxhost::PixelFormat::Rgba8, width, height, first.data(),
                      scene.hardwareWidth, scene.hardwareHeight)) {
        target.release(gl);
        error = "cannot make the input texture";
        return false;
    }
    // Single exit once the texture exists: removes the instance when given, releases texture and
    // framebuffer, records why, and returns true only for an empty reason.
    auto finish = [&](void* instance, const std::string& why) {
        if (instance != nullptr) module.deinstantiate(instance);
        input.release(gl);
        target.release(gl);
        error = why;
        return why.empty();
    };

    // The instance is made with the target bound and its viewport set to the frame size.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    gl.glViewport(0, 0, kFrameWidth, kFrameHeight);
    void* instance = module.instantiate(width, height);
    if (instance == nullptr) return finish(nullptr, "the module refused a GL instance");

    // Settings are applied once, before frame 0, in the scene's order; an unknown name or a
    // refused value ends the scene.
    for (const Setting& setting : scene.settings) {
        const int index = module.parameterIndex(setting.name);
        if (index < 0) {
            return finish(instance,
                          std::string("the module has no parameter \"") + setting.name + "\"");
        }
        if (module.setFloat(instance, static_cast<std::uint32_t>(index), setting.value) !=
            kFfSuccess) {
            return finish(instance, std::string("setting \"") + setting.name + "\" failed");
        }
    }
    // Freeze Echo is optional here: -1 leaves the freeze pulse out entirely.
    const int freeze = module.parameterIndex("Freeze Echo");

    for (int frame = 0; frame < scene.frames; ++frame) {
        if (frame > 0) {
            const std::vector<std::uint8_t> picture =
                inputPicture(scene.input, frame, kFrameWidth, kFrameHeight);
            input.upload(gl, picture.data());
        }
        if (scene.hostBeat) {
            // 128 bpm at 30 frames per second: a bar every 56.25 frames, so the phase moves
            // by 1/56.25 per frame and passes the beats at frames 0, 14, 28, ...
            const float phase = static_cast<float>(frame) / 56.25f;
            // Subtracting the integer part keeps the phase in [0, 1): frame 60 gives 1.0667 and
            // sends 0.0667.
            module.setBeatInfo(instance, 128.0f,
                               phase - static_cast<float>(static_cast<int>(phase)));
        }
        // The event parameter is high for exactly one frame; with freezeFrame -1 the first test
        // never matches and the second sets Freeze Echo to 0 at frame 0.
        if (freeze >= 0 && frame == scene.freezeFrame) {
            module.setFloat(instance, static_cast<std::uint32_t>(freeze), 1.0f);
        }
        if (freeze >= 0 && frame == scene.freezeFrame + 1) {
            module.setFloat(instance, static_cast<std::uint32_t>(freeze), 0.0f);
        }
        // Cleared to transparent black every frame, so anything the module does not draw reads
        // back as zeros instead of the previous frame.
        target.clear(gl, 0.0f, 0.0f, 0.0f, 0.0f);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        gl.glViewport(0, 0, kFrameWidth, kFrameHeight);

        // The record carries the picture's size and the texture's hardware size, which may differ
        // when the scene gives hardware dimensions.
        fxhost::FfTexture texture{width, height, input.hardwareWidth(), input.hardwareHeight(),
                                  input.name()};
        fxhost::FfTexture* textures[1] = {&texture};
        fxhost::FfProcessOpenGL record{1, textures, target.framebuffer()};
        // Any answer other than success ends the scene, reporting the frame and the number
        // answered.
        const std::uint32_t answer = module.callPointer(fxhost::kProcessOpenGL, &record, instance);
        if (answer != kFfSuccess) {
            return finish(instance,
                          "frame " + std::to_string(frame) + " answered " + std::to_string(answer));
        }
        std::vector<std::uint8_t> pixels;
        target.readRgba8(gl, pixels);
        frames.push_back(std::move(pixels));
    }
    // finish gets nullptr here so a failed removal is not attempted a second time.
    if (module.deinstantiate(instance) != kFfSuccess) {
        return finish(nullptr, "de-instantiation failed");
    }
    return finish(nullptr, "");
}

// At least two digits: frame 3 of scene "a" gives "a-03.rgba", frame 123 gives "a-123.rgba".
std::string frameFileName(const Scene& scene, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", frame);
    return std::string(scene.id) + "-" + number + ".rgba";
}

// File layout: the four bytes VYRF, width and height as little-endian 32-bit values, then the
// pixels exactly as given.
bool writeFrame(const std::string& path, int width, int height,
                const std::vector<std::uint8_t>& pixels, std::string& error) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        error = "frame " + path + ": pixel count does not match its size";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    unsigned char header[12] = {'V', 'Y', 'R', 'F'};
    put32(header + 4, static_cast<std::uint32_t>(width));
    put32(header + 8, static_cast<std::uint32_t>(height));
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
              std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // fclose runs even after a failed write, and its result is combined so that a failure while
    // flushing is also reported.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Accepts only a correct header, sizes 1..16384, exactly width * height * 4 pixel bytes and
// nothing after them; width and height change only on success, while pixels may be overwritten on
// failure.
bool readFrame(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& pixels,
               std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    unsigned char header[12] = {};
    bool ok = std::fread(header, 1, sizeof header, file) == sizeof header &&
              std::memcmp(header, "VYRF", 4) == 0;
    const std::uint32_t w = ok ? get32(header + 4) : 0;
    const std::uint32_t h = ok ? get32(header + 8) : 0;
    // The cap limits what a corrupt header can make pixels.assign allocate.
    ok = ok && w > 0 && h > 0 && w <= 16384 && h <= 16384;
    if (ok) {
        pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        ok = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
        unsigned char extra = 0;
        // One more read must return nothing, so a file with trailing bytes is rejected.
        ok = ok && std::fread(&extra, 1, 1, file) == 0;
    }
    std::fclose(file);
    if (!ok) {
        error = path + " is not a complete frame file";
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Same write-then-close pattern as writeFrame, without a header.
bool writeText(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Appends 4096-byte chunks until fread returns 0, so text holds the file's bytes unchanged.
bool readText(const std::string& path, std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    text.clear();
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return true;
}

// Compares byte by byte over the shorter length; overTolerance counts channel bytes, not pixels,
// and the location kept is the first byte with the largest difference, since only a strictly
// larger one replaces it.
FrameDifference compareFrames(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b, int width, int tolerance) {
    FrameDifference result;
    const std::size_t count = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int difference = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (difference > tolerance) ++result.overTolerance;
        if (difference > result.largest) {
            result.largest = difference;
            // Byte 1283 at width 64 is pixel 320, which is x = 0, y = 5, channel 3.
            const std::size_t pixel = i / 4;
            result.x = static_cast<int>(pixel % static_cast<std::size_t>(width));
            result.y = static_cast<int>(pixel / static_cast<std::size_t>(width));
            result.channel = static_cast<int>(i % 4);
        }
    }
    return result;
}

}  // namespace wintest
