// wisptrail-render end to end: the built tool runs as a subprocess on tiny clips made here,
// and its pictures, files, messages and exit codes are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Image.h"
#include "Options.h"
#include "Params.h"
#include "Process.h"
#include "host/PluginHost.h"
#include "tests/support/DrumLoop.h"

namespace fs = std::filesystem;
using render::Image;

namespace {

// The result of one run of the tool. The exit code stays -1 until the run has been waited for, and
// out and err hold the whole text of standard output and standard error.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads a whole file into a string. A file that does not exist yet gives an empty string, which
// the interrupt test relies on while it waits for the first progress line.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts the tool with `args`; `env` entries replace variables of ours; `cwd`, when given, is
// its working folder.
pid_t spawnTool(const std::vector<std::string>& args, const std::string& outFile,
                const std::string& errFile, const std::map<std::string, std::string>& env = {},
                const std::string& cwd = {}) {
    // The child sends its standard output and error into files. The parent reads them only after
    // waitpid, so the size of the output never holds up the child.
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // The variables are set after the fork, so only the child's environment changes. Each
        // given entry overrides the inherited one, and the rest are inherited unchanged.
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        // 126 for a working folder that cannot be entered and 127 for a failed execv. Both are
        // kept apart from the exit codes 0, 2 and 130 that the tests expect from the tool.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        std::string tool = WISPTRAIL_RENDER_PATH;
        // argv[0] is the tool's path. The pointers refer to strings that stay alive in the child's
        // copy of memory until execv replaces the process.
        argv.push_back(tool.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        // This line runs only if execv failed. _exit leaves out atexit handlers and stdio
        // flushing, so output buffered by the test process is not written a second time from the
        // child.
        _exit(127);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its own status. Death by a signal gives 128 plus the signal number, so
    // SIGINT reads as 130 in both cases.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array.
        // ASSERT_NE in SetUp stops the test if no folder can be made.
        char tmpl[] = "/tmp/wisptrail-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir + "/in");
        fs::create_directories(dir + "/out");
    }
    // Removes the whole test folder, including anything the tool left behind.
    void TearDown() override { fs::remove_all(dir); }

    RunResult run(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& cwd = {}) {
        RunResult r;
        // The captured files sit in the test folder, not in out/, so outFiles never lists them.
        // Each run overwrites them.
        pid_t pid = spawnTool(args, dir + "/stdout.txt", dir + "/stderr.txt", env, cwd);
        r.exitCode = waitExit(pid);
        r.out = slurp(dir + "/stdout.txt");
        r.err = slurp(dir + "/stderr.txt");
        return r;
    }

    void writeFrame(const std::string& name, const Image& image) {
        std::string error;
        ASSERT_TRUE(render::writePng(dir + "/in/" + name, image, error)) << error;
    }
    Image readFrame(const std::string& path) {
        Image image;
        std::string error;
        EXPECT_TRUE(render::readPng(path, image, error)) << error;
        return image;
    }
    // The names are sorted so that comparisons do not depend on the order in which the directory
    // lists its entries.
    std::vector<std::string> outFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + "/out")) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

// Each pixel is four bytes in R, G, B, A order, reached through image.pixel.
Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Image image;
    image.resize(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        }
    }
    return image;
}

// A picture where every pixel differs: colour ramps, and the frame number in blue.
Image pattern(int w, int h, int frame) {
    // Red ramps 0..255 across the picture and green ramps 0..255 down it. Blue mixes the position
    // with frame * 40 modulo 256, so neighbouring pixels and successive frames differ. The picture
    // needs a width and height of at least 2, because the ramps divide by w - 1 and h - 1.
    Image image = solid(w, h, 0, 0, 0, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13 + frame * 40) & 255);
        }
    }
    return image;
}

// The largest absolute difference over all four channels, alpha included.
int maxChannelDiff(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    return d;
}

// ---------------------------------------------------------------------------------------
// Pictures that mean something

TEST_F(RenderTool, MixZeroGivesTheInputBack) {
    // Opaque frames and a keyed frame (partly transparent, with a soft edge): "Mix" 0 must
    // return each input pixel, straight alpha kept through premultiplied upload.
    const int w = 48, h = 32;
    std::vector<Image> frames = {pattern(w, h, 0), pattern(w, h, 1), pattern(w, h, 2)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // In the third frame, columns 0..15 are fully clear, 16..23 have alpha 96 as a soft
            // edge, and the rest are opaque.
            frames[2].pixel(x, y)[3] = static_cast<std::uint8_t>(x < 16 ? 0 : x < 24 ? 96 : 255);
        }
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        writeFrame("f" + std::to_string(i) + ".png", frames[i]);
    }
    // A busy look ("X-Ray", four echoes) is set along with "Mix" 0, so the output only matches the
    // input if Mix 0 hides all of the effect.
    RunResult r = run({dir + "/in", "-o", dir + "/out/%02d.png", "--set", "Mix=0", "--set",
                       "Style=X-Ray", "--set", "Echoes=4", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Output numbering starts at 1, so three inputs give 01, 02 and 03.
    ASSERT_EQ(outFiles(), (std::vector<std::string>{"01.png", "02.png", "03.png"}));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Image got = readFrame(dir + "/out/0" + std::to_string(i + 1) + ".png");
        ASSERT_EQ(got.width, w);
        ASSERT_EQ(got.height, h);
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* want = frames[i].pixel(x, y);
                const std::uint8_t* have = got.pixel(x, y);
                // Only alpha is checked where the input is fully clear, because premultiplying by
                // zero loses that pixel's colour.
                if (want[3] == 0) {
                    EXPECT_EQ(have[3], 0) << "frame " << i << " at " << x << "," << y;
                    continue;
                }
                // Rounding through premultiplied 8 bits: within 255/alpha.
                int tolerance = 1 + 255 / want[3];
                int d = maxChannelDiff(want, have);
                worst = std::max(worst, d - tolerance);
                // The return ends the whole test at the first bad pixel, rather than reporting
                // thousands of them.
                if (d > tolerance) {
                    ADD_FAILURE() << "frame " << i << " at " << x << "," << y << " differs by "
                                  << d;
                    return;
                }
            }
        }
        // worst is the largest excess over the tolerance anywhere in the frame. 0 or less means
        // every pixel was within it.
        EXPECT_LE(worst, 0);
    }
}

struct FlatFillCase {
    const char* colour;
    std::uint8_t r, g, b;
};

TEST_F(RenderTool, WholePictureWithDetailZeroIsFlatFillColor) {
    // Three colour notations: six-digit hex, three floats in 0..1 (0.9 × 255 = 229.5 gives 230,
    // 0.1 gives 26, 0.2 gives 51), and three-digit hex.
    const FlatFillCase cases[] = {
        {"#336699", 0x33, 0x66, 0x99},
        {"0.9, 0.1, 0.2", 230, 26, 51},
        {"#fff", 255, 255, 255},
    };
    writeFrame("a.png", pattern(40, 24, 0));
    writeFrame("b.png", pattern(40, 24, 3));
    for (const FlatFillCase& c : cases) {
        SCOPED_TRACE(c.colour);
        // out/ is emptied so that each case reads only its own frames.
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
        RunResult r =
            run({dir + "/in", "-o", dir + "/out/%d.png", "--set", "Subject Key=Whole Picture",
                 "--set", "Detail=0", "--set", std::string("Fill Color=") + c.colour, "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // 2.png is the second output frame, rendered from b.png.
        Image got = readFrame(dir + "/out/2.png");
        ASSERT_EQ(got.width, 40);
        const std::uint8_t want[4] = {c.r, c.g, c.b, 255};
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                // Every pixel must be the fill colour, opaque, within one level for rounding.
                ASSERT_LE(maxChannelDiff(got.pixel(x, y), want), 1) << "at " << x << "," << y;
            }
        }
    }
}

// A white 8x8 square on transparency moving 4 pixels right per frame. With one echo of
// `delay` seconds at 30 fps, the last frame shows the square where it is now (white) and its
// echo where it was `lagFrames` frames earlier (red in "RGB Trail"), on black elsewhere.
struct EchoCase {
    const char* name;
    const char* delay;
    const char* offsetX;
    const char* freezeAt;  // or null
    int lagFrames;         // which earlier frame the echo shows (counted back from the last)
    int shiftPixels;       // plus this echo offset
};

TEST_F(RenderTool, EchoOfAMovingSquareAppearsWhereExpected) {
    // The square's left edge is at x = 8 + 4f in frame f, and it covers rows 12..19. In the last
    // frame (f = 11) it stands at x = 52, so a 6-frame lag puts the echo at x = 28.
    const int w = 160, h = 32, frames = 12, side = 8, step = 4, x0 = 8, y0 = 12;
    auto squareX = [&](int frame) { return x0 + frame * step; };
    // An offset X of 0.05 on the 160-pixel-wide picture is 8 pixels. The freeze case has a lag of
    // 11, which sends the echo back to frame 0 at x = 8.
    const EchoCase cases[] = {
        {"delay 0.2 s = 6 frames", "0.2", "0", nullptr, 6, 0},
        {"delay 0.1 s = 3 frames", "0.1", "0", nullptr, 3, 0},
        {"offset X 0.05 moves the echo 8 px", "0.2", "0.05", nullptr, 6, 8},
        // Pressed at frame 6: frames 6.. are not recorded, the history holds frames 0..5, and
        // the echo shows the oldest of them.
        {"freeze at 0.2 s holds the past", "0.2", "0", "0.2", 11, 0},
    };
    for (int f = 0; f < frames; ++f) {
        Image image = solid(w, h, 0, 0, 0, 0);
        for (int y = y0; y < y0 + side; ++y) {
            for (int x = squareX(f); x < squareX(f) + side; ++x) {
                std::uint8_t* p = image.pixel(x, y);
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
        char name[32];
        // The names sq000..sq011 match the input pattern sq%03d.png given to the tool.
        std::snprintf(name, sizeof name, "sq%03d.png", f);
        writeFrame(name, image);
    }
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
        std::vector<std::string> args = {dir + "/in/sq%03d.png",
                                         "-o",
                                         dir + "/out/%03d.png",
                                         "--fps",
                                         "30",
                                         "--set",
                                         "Style=RGB Trail",
                                         "--set",
                                         "Background=Black",
                                         "--set",
                                         "Echoes=1",
                                         "--set",
                                         std::string("Echo Delay=") + c.delay,
                                         "--set",
                                         std::string("Echo Offset X=") + c.offsetX,
                                         "-q"};
        if (c.freezeAt != nullptr) {
            args.push_back("--freeze-at");
            args.push_back(c.freezeAt);
        }
        RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // 012.png is the twelfth output, the one made from the last input frame.
        Image got = readFrame(dir + "/out/012.png");
        ASSERT_EQ(got.width, w);
        const int last = frames - 1;
        // Samples the middle of an 8x8 square whose left edge is at x, on row y0 + 4.
        auto centre = [&](int x) { return got.pixel(x + side / 2, y0 + side / 2); };
        const std::uint8_t* now = centre(squareX(last));
        EXPECT_GE(now[0], 230);
        EXPECT_GE(now[1], 230);
        EXPECT_GE(now[2], 230);
        const int echoX = squareX(last - c.lagFrames) + c.shiftPixels;
        const std::uint8_t* echo = centre(echoX);
        // In "RGB Trail" the echo is expected red: high red, with low green and blue.
        EXPECT_GE(echo[0], 200) << "echo expected at x=" << echoX;
        EXPECT_LE(echo[1], 90);
        EXPECT_LE(echo[2], 90);
        // Nothing but black where the square never was, and no echo at the other places the
        // square passed.
        const std::uint8_t* empty = got.pixel(w - 4, 2);
        EXPECT_LE(empty[0] + empty[1] + empty[2], 6);
        for (int f = 0; f < last; ++f) {
            int x = squareX(f) + c.shiftPixels;
            // Places within a side's width of the echo or of the current square are skipped,
            // because those pixels are meant to be lit. Positions whose centre would fall off the
            // right edge are skipped as well.
            if (std::abs(x - echoX) < side || std::abs(x - squareX(last)) < side) continue;
            if (x + side / 2 >= w) continue;
            const std::uint8_t* p = centre(x);
            EXPECT_LE(p[0] + p[1] + p[2], 12) << "stray echo of frame " << f;
        }
    }
}

struct DemoCase {
    const char* screen;  // null: transparent
    bool opaque;
};

TEST_F(RenderTool, DemoClipHasARealMatteOrAScreen) {
    // "Mix" 0 hands back the generated input: over transparency it has clear, solid and
    // anti-aliased (fractional) alpha; over a screen it is opaque and the screen colour
    // dominates its corners.
    const DemoCase cases[] = {{nullptr, false}, {"green", true}, {"blue", true}};
    for (const DemoCase& c : cases) {
        SCOPED_TRACE(c.screen != nullptr ? c.screen : "transparent");
        std::vector<std::string> args = {
            "-o", dir + "/out/demo.png", "--duration", "0.02", "--size", "160x90", "--set", "Mix=0",
            "-q"};
        if (c.screen != nullptr) {
            args.push_back("--demo-screen");
            args.push_back(c.screen);
        }
        RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Image got = readFrame(dir + "/out/demo.png");
        ASSERT_EQ(got.width, 160);
        ASSERT_EQ(got.height, 90);
        int clear = 0, solidCount = 0, partial = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                int a = got.pixel(x, y)[3];
                clear += a == 0;
                solidCount += a == 255;
                partial += a > 0 && a < 255;
            }
        }
        if (c.opaque) {
            EXPECT_EQ(solidCount, 160 * 90);
            const std::uint8_t* corner = got.pixel(1, 1);
            // The screen colour is channel 1 for green and channel 2 for blue. That channel must
            // be more than twice the red in the corner.
            int screenChannel = std::string(c.screen) == "green" ? 1 : 2;
            EXPECT_GT(corner[screenChannel], 2 * corner[0]);
        } else {
            EXPECT_GT(clear, 160 * 90 / 2);  // mostly empty stage
            EXPECT_GT(solidCount, 300);      // a figure of real size
            EXPECT_GT(partial, 40);          // with soft edges
        }
    }
}

TEST_F(RenderTool, ContactSheetShowsEveryLook) {
    RunResult r = run(
        {"--contact-sheet", dir + "/out/looks.png", "--size", "64x36", "--duration", "0.2", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outFiles(), (std::vector<std::string>{"looks.png"}));
    Image sheet = readFrame(dir + "/out/looks.png");
    // Ten looks, five to a row: two rows of 64-pixel tiles with labels under them.
    EXPECT_GT(sheet.width, 5 * 64);
    EXPECT_LT(sheet.width, 5 * 64 + 60);
    EXPECT_GT(sheet.height, 2 * 36 + 2 * 7);
    // "Red Pop" (first tile) and "Red Pop Dark" (second) differ in background: cream, black.
    const std::uint8_t* cream = sheet.pixel(6 + 2, 6 + 2);
    const std::uint8_t* black = sheet.pixel(6 + 64 + 6 + 2, 6 + 2);
    EXPECT_GT(cream[0], 200);
    EXPECT_LT(black[0], 30);
}

struct FolderCase {
    const char* name;
    // Cases whose first argument starts with "@" become absolute paths in the test folder. All
    // others are relative to out/, where the tool runs.
    std::vector<std::string> args;  // run in the output folder; "@" is the test folder
    const char* written;            // relative to the output folder
};

TEST_F(RenderTool, MissingOutputFoldersAreMade) {
    const FolderCase cases[] = {
        {"frame pattern, relative, look by its first word",
         {"-o", "frames/%04d.png", "--set", "Style=neon"},
         "frames/0003.png"},
        {"video two folders down", {"-o", "a/b/clip.gif"}, "a/b/clip.gif"},
        {"contact sheet, absolute",
         {"--contact-sheet", "@/out/sheets/looks.png"},
         "sheets/looks.png"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir + a.substr(1) : a);
        args.insert(args.end(), {"--size", "32x18", "--duration", "0.1", "-q"});
        // The tool's working folder is out/, so relative output paths land under it.
        RunResult r = run(args, {}, dir + "/out");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const fs::path written = fs::path(dir) / "out" / c.written;
        ASSERT_TRUE(fs::is_regular_file(written)) << written;
        EXPECT_GT(fs::file_size(written), 0u);
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
    }
}

struct BeatCase {
    const char* bpm;
    int frame;   // 0-based, at 30 fps
    // Worked: 0.2 × 255 = 51 off the beat. On the beat, 0.2 + 0.25 × (1 − 0.2) = 0.4, giving 102.
    // One frame after a beat at 120 bpm is a fraction of 1/15, and exp(−0.6) ≈ 0.549 gives 0.2 +
    // 0.8 × 0.137 ≈ 0.31, which is 79.
    int expect;  // grey level: fill 0.2 flashed toward white by 0.25 exp(-9 x beat fraction)
};

TEST_F(RenderTool, BpmSendsTempoAndAMovingBarPhase) {
    // Flat grey performer over the whole picture; with "Beat Flash" on it brightens right on
    // each beat. At 120 bpm and 30 fps the beats fall on frames 15, 30, ...; at 60 bpm on 30.
    const BeatCase cases[] = {
        {"120", 14, 51}, {"120", 15, 102}, {"120", 16, 79}, {"60", 15, 51}, {"60", 30, 102},
    };
    // The frames g00..g30 are 31 in all, so the 60 bpm beat on frame 30 exists. Their pattern does
    // not matter, because "Whole Picture" with "Detail" 0 fills everything.
    for (int f = 0; f < 31; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "g%02d.png", f);
        writeFrame(name, pattern(16, 16, f));
    }
    for (const char* bpm : {"120", "60"}) {
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
        // Output files are numbered from 1, so input frame f is written as file f + 1.
        RunResult r = run({dir + "/in", "-o", dir + "/out/%02d.png", "--fps", "30", "--bpm", bpm,
                           "--set", "Subject Key=Whole Picture", "--set", "Detail=0", "--set",
                           "Fill Color=0.2,0.2,0.2", "--set", "Beat Flash=on", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const BeatCase& c : cases) {
            // Each run is checked only against the cases for its own tempo.
            if (std::string(c.bpm) != bpm) continue;
            SCOPED_TRACE(std::string(bpm) + " bpm, frame " + std::to_string(c.frame));
            char name[64];
            std::snprintf(name, sizeof name, "/out/%02d.png", c.frame + 1);
            Image got = readFrame(dir + name);
            ASSERT_EQ(got.width, 16);
            // The red channel at the centre, within 2 levels of the worked grey.
            EXPECT_NEAR(got.pixel(8, 8)[0], c.expect, 2);
        }
    }
}

TEST_F(RenderTool, FixedStepMakesRendersReproducible) {
    // "Rainbow Echo" colours its echoes by time, so only a fixed step renders twice alike.
    const std::vector<std::string> args = {"--size", "96x54",    "--duration",
                                           "0.5",    "--set",    "Style=Rainbow Echo",
                                           "--set",  "Echoes=4", "-q"};
    // The two runs differ only in their output file, so any byte difference comes from the render
    // itself.
    std::vector<std::string> first = args, second = args;
    first.insert(first.begin(), {"-o", dir + "/out/a.mp4"});
    second.insert(second.begin(), {"-o", dir + "/out/b.mp4"});
    ASSERT_EQ(run(first).exitCode, 0);
    ASSERT_EQ(run(second).exitCode, 0);
    const std::string a = slurp(dir + "/out/a.mp4"), b = slurp(dir + "/out/b.mp4");
    // The size check keeps two empty or broken files from comparing equal and passing.
    ASSERT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "two renders of the same command differ";
}

// ---------------------------------------------------------------------------------------
// The parameter table

TEST_F(RenderTool, ListParamsMatchesTheModuleTable) {
    // The module's table is read straight through the plugin host, as the reference for the tool's
    // listing. It is unloaded again before the tool runs.
    fxhost::PluginHost host;
    ASSERT_TRUE(host.load(WISPTRAIL_MODULE_PATH)) << host.error();
    fxhost::PluginDescription d;
    ASSERT_TRUE(host.describe(d)) << host.error();
    host.unload();
    ASSERT_FALSE(d.parameters.empty());

    RunResult r = run({"--list-params"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    // The first line must give the parameter count, for example "12 parameters".
    EXPECT_NE(line.find(std::to_string(d.parameters.size()) + " parameters"), std::string::npos)
        << line;
    std::getline(lines, line);  // column heads
    // Words the listing uses for each numeric parameter type. A type missing from this map makes
    // kinds.at throw, and the test fails.
    const std::map<std::uint32_t, std::string> kinds = {
        {0, "switch"},      {1, "event"},  {2, "colour red"}, {3, "colour green"},
        {4, "colour blue"}, {10, "float"}, {11, "option"},    {100, "text"}};
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        // Columns are separated by at least two spaces.
        std::vector<std::string> cells;
        std::size_t pos = line.find_first_not_of(' ');
        while (pos != std::string::npos) {
            std::size_t end = line.find("  ", pos);
            // When no double space follows, substr with npos takes the rest of the line as the
            // last cell.
            cells.push_back(line.substr(pos, end == std::string::npos ? end : end - pos));
            pos = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        ASSERT_GE(cells.size(), 6u) << line;
        ASSERT_LT(seen, d.parameters.size());
        const fxhost::ParameterInfo& p = d.parameters[seen];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(cells[0], std::to_string(p.index));
        EXPECT_EQ(cells[1], p.name);
        EXPECT_EQ(cells[2], kinds.at(p.type));
        EXPECT_EQ(cells[5], p.group.empty() ? "-" : p.group);
        char num[64];
        // Floats and colour channels show their range and default with %g, for example "0..1" and
        // "0.5".
        if (p.type == 10 || (p.type >= 2 && p.type <= 4)) {
            std::snprintf(num, sizeof num, "%g..%g", double(p.rangeMin), double(p.rangeMax));
            EXPECT_EQ(cells[3], num);
            std::snprintf(num, sizeof num, "%g", double(p.defaultValue));
            EXPECT_EQ(cells[4], num);
        } else if (p.type <= 1) {
            EXPECT_EQ(cells[4], p.defaultValue > 0.5f ? "on" : "off");
        } else if (p.type == 11) {
            std::string options;
            for (std::size_t i = 0; i < p.elementNames.size(); ++i) {
                options += (i ? " | " : "") + p.elementNames[i];
            }
            // Only options have a seventh cell: the option names joined by " | ".
            ASSERT_EQ(cells.size(), 7u);
            EXPECT_EQ(cells[6], options);
            // The default is read as an option index and shown with its name, for example "4 (Neon
            // Trails)".
            std::size_t def = static_cast<std::size_t>(p.defaultValue);
            ASSERT_LT(def, p.elementNames.size());
            std::snprintf(num, sizeof num, "%g", double(p.defaultValue));
            EXPECT_EQ(cells[4], std::string(num) + " (" + p.elementNames[def] + ")");
        }
        ++seen;
    }
    // Every parameter in the table must have been listed, and no extra rows are allowed (checked
    // inside the loop).
    EXPECT_EQ(seen, d.parameters.size());
}

struct OptionCase {
    const char* value;
    int chosen;           // the option chosen; -1: refused
    const char* refusal;  // when refused: the message (null: the unknown-option message)
};

// Matching is case-insensitive and surrounding spaces are ignored. A whole name wins over a
// prefix, a number selects by position, and a prefix counts only when exactly one option begins
// with it. Otherwise the value is refused, and ambiguity is reported with the candidates in table
// order.
TEST(RenderParams, OptionsByWholeNameNumberOrTheOnlyMatchingBeginning) {
    fxhost::ParameterInfo style;
    style.name = "Style";
    style.type = fxhost::kTypeOption;
    style.elementNames = {"Red Pop",        "Red Pop Dark", "RGB Trail",    "Ghost Negative",
                          "Neon Trails",    "Rainbow Echo", "Shadow Trail", "X-Ray",
                          "Duotone Custom", "Stutter"};
    for (std::size_t i = 0; i < style.elementNames.size(); ++i) {
        style.elementValues.push_back(static_cast<float>(i));
    }
    const std::vector<fxhost::ParameterInfo> table = {style};
    const OptionCase cases[] = {
        {"Neon Trails", 4, nullptr},
        {"neon TRAILS", 4, nullptr},
        {"neon", 4, nullptr},
        {" x ", 7, nullptr},
        {"Red Pop", 0, nullptr},  // whole, though "Red Pop Dark" begins so too
        {"red pop d", 1, nullptr},
        {"9", 9, nullptr},  // an option's number
        {"red", -1, "option 'red' for \"Style\" is ambiguous: \"Red Pop\", \"Red Pop Dark\""},
        {"R", -1,
         "option 'R' for \"Style\" is ambiguous: \"Red Pop\", \"Red Pop Dark\", \"RGB Trail\", "
         "\"Rainbow Echo\""},
        {"Trails", -1, nullptr},  // only beginnings count
        {"", -1, nullptr},
        {"12", -1, nullptr},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::string("Style=") + c.value);
        // Acceptance must produce exactly one assignment with the chosen option's value. Refusal
        // throws InputError, and its text is compared whole.
        try {
            const std::vector<render::ParamAssignment> got =
                render::parseAssignment(table, "Style", c.value);
            ASSERT_EQ(got.size(), 1u);
            // If a refusal was expected, the failure message shows what value the option was
            // accepted as instead.
            EXPECT_NE(c.chosen, -1) << "accepted as " << got[0].value;
            EXPECT_EQ(got[0].value, static_cast<float>(c.chosen));
        } catch (const render::InputError& e) {
            ASSERT_EQ(c.chosen, -1) << e.what();
            // The unknown-option message lists every option in table order after the value that
            // was given.
            const std::string unknown = std::string("unknown option '") + c.value +
                                        "' for \"Style\"; options: \"Red Pop\", \"Red Pop Dark\", "
                                        "\"RGB Trail\", \"Ghost Negative\", \"Neon Trails\", "
                                        "\"Rainbow Echo\", \"Shadow Trail\", \"X-Ray\", "
                                        "\"Duotone Custom\", \"Stutter\"";
            EXPECT_EQ(e.what(), c.refusal != nullptr ? std::string(c.refusal) : unknown);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Bad input: exit code 2, one line naming the problem, nothing in the output folder and nothing
// in the temporary folder (ffmpeg's error files go there)

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by the test folder
    const char* message;
    std::map<std::string, std::string> env;
};

TEST_F(RenderTool, BadInputGivesExitTwoAMessageAndNoOutput) {
    // Inputs for the cases: a good frame; a folder of two frames with different heights; an empty
    // folder; a fake ffmpeg; and taken.png, made as a folder so that a file cannot be written
    // under that name.
    writeFrame("good.png", pattern(16, 16, 0));
    fs::create_directories(dir + "/mixed");
    fs::create_directories(dir + "/empty");
    fs::create_directories(dir + "/fakebin");
    fs::create_directories(dir + "/taken.png");
    {
        std::string error;
        ASSERT_TRUE(render::writePng(dir + "/mixed/1.png", pattern(16, 16, 0), error));
        ASSERT_TRUE(render::writePng(dir + "/mixed/2.png", pattern(16, 12, 0), error));
        std::ofstream(dir + "/in/fake.png") << "this is text, not a picture";
        std::ofstream(dir + "/in/garbage.mp4") << "this is text, not a video";
        std::ofstream fake(dir + "/fakebin/ffmpeg");
        // The fake ffmpeg prints one error line and exits with 1. The tool is expected to pass
        // that line on as its own message.
        fake << "#!/bin/sh\necho 'encoder exploded: no such codec' >&2\nexit 1\n";
        // A real WAV file, so that in the cases that use it the music's decoder is running when
        // the later failure happens.
        fxtest::DrumLoop loop(8000, 1);
        loop.play(120.0, 4);
        ASSERT_TRUE(loop.writeWav(dir + "/in/loop.wav"));
    }
    // fs::permissions replaces the permission bits by default, so owner_all makes the script
    // readable, writable and executable by the owner only.
    fs::permissions(dir + "/fakebin/ffmpeg", fs::perms::owner_all);
    const std::string png = "@/in/good.png";
    const std::string out = "@/out/x.mp4";
    const std::vector<BadCase> cases = {
        {"unknown parameter",
         {png, "-o", out, "--set", "Echos=3"},
         "unknown parameter \"Echos\"; did you mean \"Echoes\"?",
         {}},
        {"out of range", {png, "-o", out, "--set", "Echoes=12"}, "out of range 1..8", {}},
        {"not a number", {png, "-o", out, "--set", "Mix=lots"}, "is not a number", {}},
        {"unknown option",
         {png, "-o", out, "--set", "Style=Sparkle"},
         "unknown option 'Sparkle' for \"Style\"; options: \"Red Pop\", \"Red Pop Dark\"",
         {}},
        {"ambiguous option",
         {png, "-o", out, "--set", "Style=red"},
         "option 'red' for \"Style\" is ambiguous: \"Red Pop\", \"Red Pop Dark\"",
         {}},
        {"bad colour", {png, "-o", out, "--set", "Fill Color=#12345"}, "is not a colour", {}},
        {"bad switch", {png, "-o", out, "--set", "Beat Flash=maybe"}, "is not on or off", {}},
        {"missing input", {"@/in/nothere.png", "-o", out}, "No such file", {}},
        {"folder without frames", {"@/empty", "-o", out}, "holds no .png files", {}},
        {"pattern without frames", {"@/in/none%03d.png", "-o", out}, "no frames match", {}},
        {"PNG that is not a PNG", {"@/in/fake.png", "-o", out}, "is not a PNG file", {}},
        {"frames of differing sizes", {"@/mixed", "-o", out}, "frames differ in size", {}},
        {"ffmpeg missing", {png, "-o", out}, "ffmpeg not found", {{"PATH", "@/nowhere"}}},
        {"ffmpeg failing on input",
         {"@/in/garbage.mp4", "-o", out},
         "Invalid data found when processing input",
         {}},
        {"ffmpeg failing on output",
         {png, "-o", out},
         "encoder exploded: no such codec",
         {{"PATH", "@/fakebin"}}},
        {"output folder under a file",
         {png, "-o", "@/in/good.png/frames/%04d.png"},
         "cannot create folder",
         {}},
        {"frame number in a folder name",
         {png, "-o", "@/out/take%d/frame.png"},
         "the frame number belongs in the file name",
         {}},
        // Folders made for the output are gone again after a later failure.
        {"new folders after a bad input",
         {"@/in/fake.png", "-o", "@/out/new/deeper/%04d.png"},
         "is not a PNG file",
         {}},
        {"new folder after ffmpeg failed",
         {png, "-o", "@/out/new/x.mp4"},
         "encoder exploded: no such codec",
         {{"PATH", "@/fakebin"}}},
        {"unknown output kind", {png, "-o", "@/out/x.avi"}, "unknown kind", {}},
        {"contact sheet onto a folder",
         {png, "-o", out, "--contact-sheet", "@/taken.png"},
         "cannot write output",
         {}},
        {"zero size", {png, "-o", out, "--size", "0x16"}, "out of range", {}},
        {"absurd size", {png, "-o", out, "--size", "100000x16"}, "out of range", {}},
        {"malformed size", {png, "-o", out, "--size", "big"}, "is not WIDTHxHEIGHT", {}},
        {"single PNG for many frames",
         {"-o", "@/out/one.png", "--duration", "0.5"},
         "use a pattern",
         {}},
        {"module that is no module",
         {png, "-o", out, "--module", "@/in/good.png"},
         "cannot load module",
         {}},
        {"module that refuses to instantiate",
         {png, "-o", out, "--module", WISPTRAIL_REFUSING_MODULE_PATH},
         "failed to instantiate",
         {}},
        {"unknown flag", {png, "-o", out, "--sparkle"}, "unknown option '--sparkle'", {}},
        {"music that is missing", {"-o", out, "--audio", "@/in/none.wav"}, "cannot read audio", {}},
        {"music that is a picture", {"-o", out, "--audio", "@/in/good.png"}, "no audio stream", {}},
        {"music and a tempo",
         {"-o", out, "--audio", "@/in/good.png", "--bpm", "120"},
         "--bpm and --audio both set the tempo",
         {}},
        {"beats without music",
         {"-o", out, "--beats-out", "@/out/beats.txt"},
         "give the music with --audio",
         {}},
        {"tempo range under an octave",
         {"-o", out, "--audio", "@/in/good.png", "--tempo-range", "100-150"},
         "span an octave",
         {}},
        {"tempo range that is no range",
         {"-o", out, "--audio", "@/in/good.png", "--tempo-range", "fast"},
         "is not LOW-HIGH",
         {}},
        // The music's decoder is running when these fail.
        {"beats under a file",
         {"-o", out, "--audio", "@/in/loop.wav", "--beats-out", "@/in/good.png/beats.txt"},
         "cannot write output",
         {}},
        {"beats onto the clip's output",
         {"-o", out, "--audio", "@/in/loop.wav", "--beats-out", "@/out/./x.mp4"},
         "-o and --beats-out name the same file",
         {}},
        {"contact sheet onto the clip's output",
         {png, "-o", "@/out/x.png", "--contact-sheet", "@/out/x.png"},
         "-o and --contact-sheet name the same file",
         {}},
        {"beats onto a folder",
         {"-o", out, "--audio", "@/in/loop.wav", "--beats-out", "@/mixed"},
         "cannot write output",
         {}},
        {"music, then an input that is no picture",
         {"@/in/fake.png", "-o", out, "--audio", "@/in/loop.wav"},
         "is not a PNG file",
         {}},
    };
    // Every "@" is replaced, not just a leading one, so it also works in the middle of values such
    // as "@/nowhere" given for PATH.
    auto expand = [&](std::string s) {
        for (std::size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, dir);
        return s;
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(expand(a));
        args.push_back("-q");
        // TMPDIR points at a folder that is made fresh for each case, so whatever a failed run
        // leaves there can be seen.
        std::map<std::string, std::string> env = {{"TMPDIR", dir + "/tmp"}};
        for (const auto& [k, v] : c.env) env[k] = expand(v);
        fs::create_directories(dir + "/tmp");
        RunResult r = run(args, env);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one newline, which means the error is one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The line must begin with the tool's error prefix: rfind from position 0 returns 0 only
        // for a prefix.
        EXPECT_EQ(r.err.rfind("wisptrail-render: error: ", 0), 0u) << r.err;
        // The streamed message runs only when the expectation fails, so front() is called only
        // when outFiles() is not empty.
        EXPECT_TRUE(outFiles().empty()) << "left behind: " << outFiles().front();
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"))
            << "left behind: " << fs::directory_iterator(dir + "/tmp")->path();
        // out/ and tmp/ are reset so that the next case starts with both empty.
        fs::remove_all(dir + "/tmp");
        fs::remove_all(dir + "/out");
        fs::create_directories(dir + "/out");
    }
}

// ---------------------------------------------------------------------------------------
// The beat of music (--audio)

// Flash frames in rendered frames of a still grey picture: the performer flashes toward white
// on a beat, so the frame of a beat is brighter than the one before it by far more than the
// fading flash ever changes.
std::vector<int> flashFrames(const std::vector<Image>& frames) {
    std::vector<int> flashes;
    double previous = -1.0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        double sum = 0.0;
        // Sums the red, green and blue of every pixel; rgba holds four bytes per pixel.
        for (std::size_t i = 0; i < frames[f].rgba.size(); i += 4) {
            sum += frames[f].rgba[i] + frames[f].rgba[i + 1] + frames[f].rgba[i + 2];
        }
        const double mean = sum / (3.0 * static_cast<double>(frames[f].rgba.size() / 4));
        // A flash is a rise of more than 4 levels in mean brightness from the previous frame. The
        // first frame has nothing to compare with, so it is never counted.
        if (previous >= 0.0 && mean - previous > 4.0) flashes.push_back(static_cast<int>(f));
        previous = mean;
    }
    return flashes;
}

TEST_F(RenderTool, MusicFlashesTheEffectOnItsKicksAndIsMuxedIn) {
    // A drum loop made here, 128 bpm for 16 s, under 29.97 fps of a still grey picture.
    fxtest::DrumLoop loop(44100, 2);
    loop.play(128.0, 34);
    const std::string wav = dir + "/in/loop.wav";
    ASSERT_TRUE(loop.writeWav(wav));
    const double fps = 29.97;
    // The frame count is the loop's length times the frame rate, truncated.
    const int frames = static_cast<int>(loop.seconds() * fps);
    fs::create_directories(dir + "/still");
    for (int f = 0; f < frames; ++f) {
        std::string error;
        char name[64];
        std::snprintf(name, sizeof name, "/still/%04d.png", f);
        ASSERT_TRUE(render::writePng(dir + name, solid(32, 18, 110, 110, 110, 255), error));
    }
    RunResult r = run({dir + "/still", "-o", dir + "/out/%04d.png", "--fps", "29.97", "--audio",
                       wav, "--beats-out", dir + "/out/beats.txt", "--set", "Beat Flash=on", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Image> rendered;
    for (int f = 1; f <= frames; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "/out/%04d.png", f);
        rendered.push_back(readFrame(dir + name));
    }
    // From 3.5 s on: one flash for each kick, on the frame nearest to it, and none elsewhere.
    const double from = 3.5;
    std::vector<int> expected, seen;
    for (double k : loop.kicks()) {
        // A kick that falls in the last frame's interval is left out. Each kick's expected frame
        // is the nearest one, lround(k × fps).
        if (k >= from && k < loop.seconds() - 1.0 / fps) {
            expected.push_back(static_cast<int>(std::lround(k * fps)));
        }
    }
    for (int f : flashFrames(rendered)) {
        // Flashes are counted from half a frame before 3.5 s, so a kick rounded down to the frame
        // just before 3.5 s still matches.
        if (f / fps >= from - 0.5 / fps) seen.push_back(f);
    }
    EXPECT_EQ(seen, expected);

    // The beats written: one a line, time and tempo, on the kicks.
    std::istringstream beats(slurp(dir + "/out/beats.txt"));
    double t = 0.0, bpm = 0.0;
    int lines = 0;
    // Each line holds a time in seconds and a tempo in bpm.
    while (beats >> t >> bpm) {
        ++lines;
        double nearest = 1e9;
        for (double k : loop.kicks()) nearest = std::min(nearest, std::fabs(k - t));
        // Every beat written must lie within 10 ms of a kick. From 10 s on, its tempo must also be
        // within 0.5 bpm of 128.
        EXPECT_LT(nearest, 0.010) << "beat at " << t << " s";
        if (t >= 10.0) {
            EXPECT_NEAR(bpm, 128.0, 0.5) << "beat at " << t << " s";
        }
    }
    // There must be at least one beat line for each expected flash.
    EXPECT_GE(lines, static_cast<int>(expected.size()));

    // The music in an MP4, the same bytes every run.
    for (const char* name : {"/out/a.mp4", "/out/b.mp4"}) {
        // Two separate runs with identical arguments, but different file names, must give
        // identical MP4 bytes, music included.
        RunResult m = run({"-o", dir + name, "--audio", wav, "--duration", "4", "--size", "64x36",
                           "--set", "Beat Flash=on", "-q"});
        ASSERT_EQ(m.exitCode, 0) << m.err;
    }
    EXPECT_EQ(slurp(dir + "/out/a.mp4"), slurp(dir + "/out/b.mp4"));
    std::string probe, error;
    ASSERT_TRUE(
        render::runAndCapture({render::findOnPath("ffprobe"), "-v", "error", "-show_entries",
                               "stream=codec_type,duration", "-of", "csv=p=0", dir + "/out/a.mp4"},
                              probe, error))
        << error;
    // With csv=p=0 each stream prints as "type,duration", so these substrings find a video and an
    // audio stream of about 4 s.
    EXPECT_NE(probe.find("video,4.0"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio,4.0"), std::string::npos) << probe;
}

// ---------------------------------------------------------------------------------------
// Video outputs and interruption

struct VideoCase {
    const char* file;
    const char* size;
    const char* fps;
    const char* duration;
    int frames;
    int width, height;  // as ffprobe reads them
};

TEST_F(RenderTool, GifAndMp4HaveTheRightFrameCountAndSize) {
    // Expected frames are fps × duration: 20 × 0.5 = 10, 30 × 0.4 = 12, 10 × 0.5 = 5. The odd
    // 65x49 is expected to come back from ffprobe as 66x50.
    const VideoCase cases[] = {
        {"clip.gif", "64x48", "20", "0.5", 10, 64, 48},
        {"clip.mp4", "64x48", "30", "0.4", 12, 64, 48},
        {"odd.mp4", "65x49", "10", "0.5", 5, 66, 50},  // H.264 4:2:0 needs even sides
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/out/" + c.file;
        RunResult r =
            run({"-o", path, "--size", c.size, "--fps", c.fps, "--duration", c.duration, "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // ffprobe decodes the file and counts what it reads.
        const std::string probeOut = dir + "/probe.txt";
        // The paths are single-quoted for the shell, and the CSV output goes to a file that sscanf
        // reads.
        std::string cmd =
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames,width,height -of csv=p=0 '" +
            path + "' > '" + probeOut + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        int width = 0, height = 0, frames = 0;
        // ffprobe prints width, height and nb_read_frames in that order. All three must be read.
        ASSERT_EQ(std::sscanf(slurp(probeOut).c_str(), "%d,%d,%d", &width, &height, &frames), 3)
            << slurp(probeOut);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(RenderTool, VideoInputIsDecodedFrameByFrame) {
    // The demo clip over a green screen, passed through by "Mix" 0 into a video, goes back
    // in: its frames come out unchanged in count and size, and still green-screened.
    RunResult first = run({"-o", dir + "/in/src.mp4", "--size", "64x48", "--duration", "0.5",
                           "--demo-screen", "green", "--set", "Mix=0", "-q"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    RunResult second =
        run({dir + "/in/src.mp4", "-o", dir + "/out/%02d.png", "--set", "Mix=0", "-q"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    std::vector<std::string> files = outFiles();
    // The 0.5 s clip is expected to come back as 15 numbered frames, 01..15.
    ASSERT_EQ(files.size(), 15u);
    Image last = readFrame(dir + "/out/15.png");
    EXPECT_EQ(last.width, 64);
    EXPECT_EQ(last.height, 48);
    const std::uint8_t* corner = last.pixel(1, 1);
    // The corner's green must still be more than twice its red after the trip through video.
    EXPECT_GT(corner[1], 2 * corner[0]);  // still the green screen
}

TEST_F(RenderTool, InterruptStopsAndRemovesThePartialOutput) {
    // Without music, and with music whose decoder is still running when Ctrl-C comes (five
    // minutes of it): nothing is left in the output folder or in the temporary folder.
    fxtest::DrumLoop loop(8000, 1);
    loop.play(120.0, 600);
    ASSERT_TRUE(loop.writeWav(dir + "/in/loop.wav"));
    const std::vector<std::string> withMusic = {"--audio", dir + "/in/loop.wav"};
    // The first pass runs with no extra arguments, the second with --audio.
    for (const std::vector<std::string>& music : {std::vector<std::string>{}, withMusic}) {
        SCOPED_TRACE(music.empty() ? "without music" : "with music");
        const std::string out = dir + "/out/long.mp4";
        // An hour of frames: however fast the machine, the render is still going when Ctrl-C
        // comes.
        std::vector<std::string> args = {"-o", out, "--size", "320x180", "--duration", "3600"};
        args.insert(args.end(), music.begin(), music.end());
        fs::create_directories(dir + "/tmp");
        fs::remove(dir + "/stderr.txt");  // the last case's progress lines are not this one's
        pid_t pid =
            spawnTool(args, dir + "/stdout.txt", dir + "/stderr.txt", {{"TMPDIR", dir + "/tmp"}});
        // Wait until frames are being rendered (the first progress line; standard error is a
        // file, so one comes after 2 s), however long the machine takes to get there: the
        // test's timeout guards a tool that hangs, and a tool that ends ends the wait.
        bool ended = false;
        int status = 0;
        // Polls the error file every 50 ms. waitpid with WNOHANG reaps the tool if it has already
        // ended, so the loop stops instead of waiting forever for a line that will never come.
        while (slurp(dir + "/stderr.txt").find(" frames, ") == std::string::npos) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(ended) << "the tool ended before rendering: " << slurp(dir + "/stderr.txt");
        // Output and a temporary file must exist while rendering, so that the emptiness checks
        // after the interrupt actually show that something was removed.
        EXPECT_FALSE(outFiles().empty()) << "no partial output while rendering";
        EXPECT_FALSE(fs::is_empty(dir + "/tmp")) << "no error file of a running ffmpeg";
        // SIGINT is what Ctrl-C sends. 130 is expected either from the tool's own exit code or
        // from 128 + SIGINT through waitExit.
        kill(pid, SIGINT);
        EXPECT_EQ(waitExit(pid), 130);
        EXPECT_TRUE(outFiles().empty());
        EXPECT_TRUE(fs::is_empty(dir + "/tmp"))
            << "left behind: " << fs::directory_iterator(dir + "/tmp")->path();
        // The error file must say that the run was interrupted.
        EXPECT_NE(slurp(dir + "/stderr.txt").find("interrupted"), std::string::npos);
        fs::remove_all(dir + "/tmp");
    }
}

}  // namespace
