/*
 * Builds the frame sources behind openSource: a drawn demo clip, a list of PNG files from a
 * pattern, folder or single file, or a video decoded by an ffmpeg child that writes raw RGBA to a
 * pipe. openSource picks the kind from the input text and the file system. Each source fixes
 * width, height, rate and count in its constructor, then hands out frames one at a time through
 * next(). splitPattern validates and splits a pattern, formatPattern fills in one number, and
 * expandPattern walks consecutive numbers until the first missing file.
 */
#include "Sources.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "DemoClip.h"
#include "Process.h"

namespace render {
namespace {

// A split frame pattern: text before the conversion, the zero-padding width (0 when none), and
// text after it, with each "%%" already turned into one "%".
struct PatternParts {
    std::string prefix;
    int width = 0;
    std::string suffix;
};

// Splits "dir/%04d.png" into prefix, zero-padded width and suffix. Exactly one integer
// conversion (%d, %Nd or %0Nd); "%%" stands for a literal percent sign.
PatternParts splitPattern(const std::string& pattern) {
    PatternParts parts;
    bool found = false;
    // Text goes to the prefix until the conversion is consumed, then to the suffix.
    std::string* out = &parts.prefix;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%') {
            out->push_back(c);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out->push_back('%');
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) {
            width = width * 10 + (pattern[j] - '0');
            // Stopping at 12 keeps the width from overflowing on a long digit run; the check below
            // then rejects it.
            if (width > 12) break;
            ++j;
        }
        // Rejects a second conversion, digits with nothing after them, any conversion other than
        // d, and widths over 12. The digits are read as one number, so "%4d" and "%04d" both give
        // width 4, and both pad with zeros.
        if (found || j >= pattern.size() || pattern[j] != 'd' || width > 12) {
            throw InputError("'" + pattern +
                             "' is not a frame pattern: use one %d or %0Nd, as in frames/%04d.png");
        }
        found = true;
        parts.width = width;
        out = &parts.suffix;
        // i now points at the 'd'; the loop's ++i steps past it.
        i = j;
    }
    if (!found) throw InputError("'" + pattern + "' has no %d frame number");
    return parts;
}

// Only a regular file counts, so a folder or a missing name is absent.
bool fileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Natural order: digit runs compare by value, so frame2 comes before frame10.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
            std::string da = a.substr(i, i2 - i), db = b.substr(j, j2 - j);
            // Leading zeros are stripped so that runs compare by value: "007" and "7" are equal,
            // and an all-zero run becomes empty.
            da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
            db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
            // A longer digit string is the larger number, so no conversion is needed and long runs
            // cannot overflow. Example: "frame2" against "frame10" compares "2" with "10" and
            // returns true.
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = i2;
            j = j2;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once either side runs out, the one with less left sorts first; equal remainders return
    // false, as do "a01" and "a1".
    return a.size() - i < b.size() - j;
}

// Case-insensitive check of the last four characters, so "X.PNG" counts.
bool hasPngExtension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png";
}

// Draws each frame from its time: frame i is drawn at i / fps seconds.
class DemoSource : public FrameSource {
  public:
    DemoSource(int w, int h, double fps, double duration, DemoScreen screen)
        : screen_(screen), step_(1.0 / fps) {
        width_ = w;
        height_ = h;
        fps_ = fps;
        // Rounded duration times fps, at least 1: 10 s at 30 fps gives 300 frames, and 0.01 s at
        // 30 fps gives 1.
        count_ = std::max(1, static_cast<int>(std::lround(duration * fps)));
        describe = "demo clip";
    }
    bool next(Image& frame) override {
        if (index_ >= count_) return false;
        drawDemoFrame(index_ * step_, width_, height_, screen_, frame);
        ++index_;
        return true;
    }

  private:
    DemoScreen screen_;
    double step_;
    int index_ = 0;
};

// Reads the given PNG files in order. All of them share the size of the first one.
class PngSource : public FrameSource {
  public:
    explicit PngSource(std::vector<std::string> files) : files_(std::move(files)) {
        // Every header is checked before the first frame, so a bad file or a frame of
        // another size stops the run before anything is written.
        std::string error;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            int w = 0, h = 0;
            if (!readPngSize(files_[i], w, h, error)) throw InputError(error);
            if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
                throw InputError("'" + files_[i] + "' is " + std::to_string(w) + "x" +
                                 std::to_string(h) + ", outside 1x1.." + std::to_string(kMaxSide) +
                                 "x" + std::to_string(kMaxSide));
            }
            if (i == 0) {
                width_ = w;
                height_ = h;
            } else if (w != width_ || h != height_) {
                throw InputError("frames differ in size: '" + files_[0] + "' is " +
                                 std::to_string(width_) + "x" + std::to_string(height_) + " but '" +
                                 files_[i] + "' is " + std::to_string(w) + "x" + std::to_string(h));
            }
        }
        count_ = static_cast<int>(files_.size());
        describe = std::to_string(count_) + " PNG frame" + (count_ == 1 ? "" : "s");
    }
    bool next(Image& frame) override {
        if (index_ >= files_.size()) return false;
        std::string error;
        if (!readPng(files_[index_], frame, error)) throw InputError(error);
        // Checked again because a file can be replaced between the header check and this read.
        if (frame.width != width_ || frame.height != height_) {
            throw InputError("'" + files_[index_] + "' changed size while rendering");
        }
        ++index_;
        return true;
    }

  private:
    std::vector<std::string> files_;
    std::size_t index_ = 0;
};

// Turns an ffprobe rate such as "30000/1001" into about 29.97. It returns 0 for text that does not
// parse or for a zero denominator (as in "0/0"), and callers treat 0 as no rate.
double parseRate(const std::string& text) {
    std::size_t slash = text.find('/');
    double num = 0.0, den = 1.0;
    if (slash == std::string::npos) return parseNumber(text, num) ? num : 0.0;
    if (!parseNumber(text.substr(0, slash), num) || !parseNumber(text.substr(slash + 1), den) ||
        den == 0.0) {
        return 0.0;
    }
    return num / den;
}

// Decodes a video through an ffmpeg child that writes packed RGBA frames, width x height x 4 bytes
// each, to a pipe. Size, rate and an estimated count come from ffprobe first.
class VideoSource : public FrameSource {
  public:
    VideoSource(const std::string& path, double fps, double duration) : path_(path) {
        std::string probe = requireFfmpegTool("ffprobe");
        std::string ffmpeg = requireFfmpegTool("ffmpeg");
        std::string out, error;
        // The "file:" prefix makes ffprobe and ffmpeg read the path as a local file even when the
        // name holds a colon.
        if (!runAndCapture({probe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,r_frame_rate,avg_frame_rate,nb_frames:format="
                            "duration",
                            "-of", "default=noprint_wrappers=1", "-i", "file:" + path},
                           out, error)) {
            throw InputError("cannot read video '" + path + "': ffprobe: " + error);
        }
        double w = 0.0, h = 0.0;
        if (!parseNumber(probeValue(out, "width"), w) ||
            !parseNumber(probeValue(out, "height"), h)) {
            throw InputError("'" + path + "' has no video stream");
        }
        if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
            throw InputError("video '" + path + "' is " + std::to_string(static_cast<int>(w)) +
                             "x" + std::to_string(static_cast<int>(h)) + ", outside 1x1.." +
                             std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide));
        }
        width_ = static_cast<int>(w);
        height_ = static_cast<int>(h);
        // The count comes from the container, so it is only an estimate.
        exact_ = false;
        double rate = parseRate(probeValue(out, "avg_frame_rate"));
        // r_frame_rate is used only when avg_frame_rate gives no positive rate.
        if (!(rate > 0.0)) rate = parseRate(probeValue(out, "r_frame_rate"));
        fps_ = fps > 0.0 ? fps : rate;
        // Written as a negated range test so that a NaN rate is rejected too.
        if (!(fps_ >= kMinFps && fps_ <= kMaxFps)) {
            char buf[200];
            std::snprintf(buf, sizeof buf,
                          "video '%s' runs at %.3g fps, outside %g..%g: choose one with --fps",
                          path.c_str(), fps_, kMinFps, kMaxFps);
            throw InputError(buf);
        }
        double frames = 0.0, seconds = 0.0;
        // nb_frames is used only without --fps, because resampling changes the count. Otherwise
        // the count is the duration times the rate (12.5 s at 24 fps gives 300). If neither value
        // is known, the count stays -1.
        if (fps <= 0.0 && parseNumber(probeValue(out, "nb_frames"), frames) && frames > 0) {
            count_ = static_cast<int>(frames);
        } else if (parseNumber(probeValue(out, "duration"), seconds) && seconds > 0) {
            count_ = std::max(1, static_cast<int>(std::lround(seconds * fps_)));
        }
        // -nostdin keeps ffmpeg from reading the terminal.
        std::vector<std::string> argv = {ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + path};
        if (duration > 0.0) {
            argv.push_back("-t");
            argv.push_back(std::to_string(duration));
        }
        if (fps > 0.0) {
            argv.push_back("-r");
            argv.push_back(std::to_string(fps));
        }
        // -an drops audio; frames go to stdout as raw RGBA.
        for (const char* a : {"-an", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) {
            argv.push_back(a);
        }
        if (!startChild(argv, PipeEnd::ChildWrites, child_, error)) throw InputError(error);
        describe = "video " + path;
    }
    ~VideoSource() override { abandon(); }

    bool next(Image& frame) override {
        // With no child, there is nothing more to read.
        if (child_.pid <= 0) return false;
        frame.resize(width_, height_);
        std::size_t got = readFully(child_, frame.rgba.data(), frame.rgba.size());
        if (got == frame.rgba.size()) {
            ++delivered_;
            return true;
        }
        int code = finishChild(child_);
        std::string last = takeLastErrorLine(child_);
        // Fails when ffmpeg exited with an error, left a partial frame, or delivered no frame at
        // all. A clean end after at least one whole frame ends the stream normally.
        if (code != 0 || (got != 0 && got != frame.rgba.size()) || delivered_ == 0) {
            throw InputError("ffmpeg could not decode '" + path_ +
                             "': " + (last.empty() ? "no frames" : last));
        }
        return false;
    }
    void abandon() override { killChild(child_); }

  private:
    std::string path_;
    ChildProcess child_;
    int delivered_ = 0;
};

}  // namespace

// True on any single '%'; a "%%" is skipped, so "100%%.png" is not a pattern. Validation is left
// to splitPattern.
bool isPattern(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%') {
            if (i + 1 < path.size() && path[i + 1] == '%') {
                ++i;
                continue;
            }
            return true;
        }
    }
    return false;
}

// Pads the absolute value to the width and then adds the sign: "f/%04d.png" with 7 gives
// "f/0007.png", and with -7 gives "f/-0007.png".
std::string formatPattern(const std::string& pattern, long index) {
    PatternParts parts = splitPattern(pattern);
    std::string digits = std::to_string(index < 0 ? -index : index);
    if (static_cast<int>(digits.size()) < parts.width) {
        digits.insert(0, static_cast<std::size_t>(parts.width) - digits.size(), '0');
    }
    if (index < 0) digits.insert(0, "-");
    return parts.prefix + digits + parts.suffix;
}

std::vector<std::string> expandPattern(const std::string& pattern) {
    splitPattern(pattern);  // validates
    std::vector<std::string> files;
    long first = -1;
    // Only 0..9 are tried as starting numbers.
    for (long i = 0; i <= 9; ++i) {
        if (fileExists(formatPattern(pattern, i))) {
            first = i;
            break;
        }
    }
    if (first < 0) throw InputError("no frames match '" + pattern + "' (tried numbers 0..9)");
    // Stops at the first gap, so with files 1, 2, 3 and 5 only 1..3 are returned.
    for (long i = first;; ++i) {
        std::string name = formatPattern(pattern, i);
        if (!fileExists(name)) break;
        files.push_back(name);
    }
    return files;
}

std::unique_ptr<FrameSource> openSource(const Options& options, int demoWidth, int demoHeight,
                                        double fps, double duration) {
    const std::string& in = options.input;
    // The demo clip lasts 10 s when no positive duration is given.
    if (in.empty()) {
        return std::make_unique<DemoSource>(demoWidth, demoHeight, fps,
                                            duration > 0.0 ? duration : 10.0, options.screen);
    }
    // Patterns are handled before stat, since a pattern is not itself an existing path.
    if (isPattern(in)) return std::make_unique<PngSource>(expandPattern(in));

    struct stat st {};
    if (stat(in.c_str(), &st) != 0) {
        throw InputError("input '" + in + "': " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(in.c_str());
        if (dir == nullptr) throw InputError("input '" + in + "': " + std::strerror(errno));
        std::vector<std::string> names;
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // Skips names starting with '.', which also drops "." and "..".
            if (name[0] != '.' && hasPngExtension(name)) names.push_back(name);
        }
        closedir(dir);
        if (names.empty()) throw InputError("input folder '" + in + "' holds no .png files");
        // Natural order, so "frame10.png" comes after "frame9.png".
        std::sort(names.begin(), names.end(), naturalLess);
        std::string base = in;
        if (base.back() != '/') base += '/';
        for (std::string& n : names) n = base + n;
        return std::make_unique<PngSource>(std::move(names));
    }
    // The readability check comes before choosing between a PNG and a video, so the error names
    // the input directly.
    if (access(in.c_str(), R_OK) != 0) {
        throw InputError("input '" + in + "': " + std::strerror(errno));
    }
    // A single file ending in ".png" becomes a one-frame source; anything else is treated as a
    // video.
    if (hasPngExtension(in)) return std::make_unique<PngSource>(std::vector<std::string>{in});
    return std::make_unique<VideoSource>(in, options.fps, duration);
}

}  // namespace render
