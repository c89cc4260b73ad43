/*
 * openSink picks a sink from the output's extension. Each sink writes into "<final>.part<pid>"
 * files through TempFile and renames them only on commit, so a failed render leaves no partial
 * output under the final name. Each constructor creates its first file before any frame is made,
 * so a bad destination fails early. Frames then go to write, followed by commit or discard, and
 * the destructors discard. OutputFolders makes missing parent folders and tries to remove them
 * again when it goes.
 */
#include "Sinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Options.h"
#include "Sources.h"

namespace render {

namespace {

// The result keeps the dot and ignores a dot that belongs to a folder: "a.b/c" gives "", "x.PNG"
// gives ".png".
std::string lowerExtension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// A .png name that isPattern accepts is a numbered sequence; otherwise it is one picture.
OutputKind outputKindOf(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == ".png") return isPattern(path) ? OutputKind::PngSequence : OutputKind::SinglePng;
    if (ext == ".gif") return OutputKind::Gif;
    if (ext == ".mp4") return OutputKind::Mp4;
    throw InputError("output '" + path +
                     "': unknown kind; use a PNG pattern (frames/%04d.png), .gif or .mp4");
}

// The temporary name sits beside the final one: "out.mp4" becomes "out.mp4.part1234" when the
// process id is 1234.
TempFile::TempFile(std::string finalPath)
    : final_(std::move(finalPath)),
      temp_(final_ + ".part" + std::to_string(static_cast<long>(getpid()))),
      live_(true) {}

// The moved-from object is no longer live, so its destructor leaves the file alone.
TempFile::TempFile(TempFile&& other) noexcept
    : final_(std::move(other.final_)), temp_(std::move(other.temp_)), live_(other.live_) {
    other.live_ = false;
}

// Our own file, if still live, is removed before another one is taken over.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        discard();
        final_ = std::move(other.final_);
        temp_ = std::move(other.temp_);
        live_ = other.live_;
        other.live_ = false;
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

// Creates the empty temporary file now, so that an unwritable place fails before any rendering.
void TempFile::touch() const {
    // A folder of the final name would refuse the rename only once the work is done.
    if (isFolder(final_)) {
        throw InputError("cannot write output '" + final_ + "': " + std::strerror(EISDIR));
    }
    int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw InputError("cannot write output '" + final_ + "': " + std::strerror(errno));
    close(fd);
}

// On a failed rename the file stays live, so discard or the destructor still removes it. Calling
// keep again does nothing.
void TempFile::keep() {
    if (!live_) return;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        throw InputError("cannot write output '" + final_ + "': " + std::strerror(errno));
    }
    live_ = false;
}

void TempFile::discard() {
    if (live_) {
        unlink(temp_.c_str());
        live_ = false;
    }
}

namespace {

// A path without a slash gives an empty string, meaning the current folder; a file at the root
// gives "/".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

OutputFolders::~OutputFolders() {
    // Levels are removed deepest first. rmdir removes only empty folders, so any that now hold
    // output remain.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) rmdir(it->c_str());
}

void OutputFolders::prepare(const std::string& outputPath) {
    std::string folder = folderOf(outputPath);
    if (isPattern(outputPath)) {
        // Frames 1 and 10 would land in different folders when the number sits in a folder name,
        // as "f%d/x.png" gives "f1" and "f10".
        folder = folderOf(formatPattern(outputPath, 1));
        if (folderOf(formatPattern(outputPath, 10)) != folder) {
            throw InputError("output '" + outputPath +
                             "': the frame number belongs in the file name, not in a folder "
                             "name (as in frames/%04d.png)");
        }
    }
    if (folder.empty()) return;
    // Each level in turn, from the top: a missing one is made and remembered.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string level = folder.substr(0, end);
        if (!isFolder(level)) {
            if (mkdir(level.c_str(), 0777) == 0) {
                created_.push_back(level);
            } else {
                // errno is saved first because isFolder calls stat and may change it.
                const int error = errno;
                if (error != EEXIST || !isFolder(level)) {
                    // EEXIST here means a file of that name: no folder can be made there.
                    throw InputError("cannot create folder '" + level + "' for output '" +
                                     outputPath +
                                     "': " + std::strerror(error == EEXIST ? ENOTDIR : error));
                }
            }
        }
        if (end == std::string::npos) break;
    }
    // The folder must allow both writing and searching for the temporary files and the rename.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw InputError("cannot write output '" + outputPath + "': " + std::strerror(errno));
    }
}

namespace {

// PNG stores straight alpha, so a copy is unpremultiplied and the renderer's frame is left as it
// was.
void toStraight(const Image& premultiplied, Image& straight) {
    straight = premultiplied;
    unpremultiply(straight);
}

class PngSink : public FrameSink {
  public:
    PngSink(std::string path, bool sequence, int frames) : path_(std::move(path)), seq_(sequence) {
        // A single picture takes exactly one frame; an unknown count (negative) is reported as
        // "several".
        if (!seq_ && frames != 1) {
            throw InputError("output '" + path_ + "' holds one picture but the clip has " +
                             (frames < 0 ? std::string("several") : std::to_string(frames)) +
                             " frames: use a pattern such as frames/%04d.png");
        }
        // The first file is created at construction, so a bad destination fails before the first
        // frame.
        TempFile probe(nameFor(0));
        probe.touch();
        files_.push_back(std::move(probe));
    }
    ~PngSink() override { discard(); }

    void write(const Image& premultiplied) override {
        // The first write reuses the file made in the constructor. Each later write, or any write
        // after commit or discard emptied the list, adds a new file.
        if (written_ > 0 || files_.empty()) files_.emplace_back(nameFor(written_));
        toStraight(premultiplied, straight_);
        std::string error;
        if (!writePng(files_.back().path(), straight_, error)) {
            throw InputError("cannot write output '" + files_.back().finalPath() + "': " + error);
        }
        ++written_;
    }
    void commit() override {
        for (TempFile& f : files_) f.keep();
        files_.clear();
    }
    void discard() override {
        for (TempFile& f : files_) f.discard();
        files_.clear();
    }

  private:
    // Pattern numbers start at 1, so index 0 writes frame number 1.
    std::string nameFor(long index) const { return seq_ ? formatPattern(path_, index + 1) : path_; }

    std::string path_;
    bool seq_;
    long written_ = 0;
    std::vector<TempFile> files_;
    Image straight_;
};

class FfmpegSink : public FrameSink {
  public:
    FfmpegSink(const std::string& path, OutputKind kind, int width, int height, double fps,
               const std::string& audioPath)
        : temp_(path) {
        // ffmpeg is found and the temporary file created before the child starts, so either
        // failure comes first as an InputError.
        const std::string ffmpeg = requireFfmpegTool("ffmpeg");
        temp_.touch();
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", width, height);
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.6f", fps);
        // Frames arrive on stdin as packed RGB24 of the given size and rate.
        std::vector<std::string> argv = {ffmpeg, "-nostdin", "-y",       "-v",    "error",
                                         "-f",   "rawvideo", "-pix_fmt", "rgb24", "-s",
                                         size,   "-r",       rate,       "-i",    "pipe:0"};
        // Music is added only to an MP4. The "file:" prefix keeps ffmpeg from reading a colon in
        // the name as a protocol.
        if (kind == OutputKind::Mp4 && !audioPath.empty()) {
            // The music: its first audio stream, padded with silence and cut where the video
            // ends.
            for (const std::string& a :
                 {std::string("-i"), "file:" + audioPath, std::string("-map"), std::string("0:v"),
                  std::string("-map"), std::string("1:a:0"), std::string("-af"),
                  std::string("apad"), std::string("-shortest"), std::string("-c:a"),
                  std::string("aac"), std::string("-b:a"), std::string("192k")}) {
                argv.push_back(a);
            }
        }
        if (kind == OutputKind::Mp4) {
            // H.264 in 4:2:0 needs even sides: pad an odd one with one black line.
            for (const char* a :
                 {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "medium",
                  "-crf", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4"}) {
                argv.push_back(a);
            }
        } else {
            for (const char* a : {"-filter_complex",
                                  "[0:v]split[a][b];[a]palettegen=stats_mode=diff[p];"
                                  "[b][p]paletteuse=dither=bayer:bayer_scale=3",
                                  "-loop", "0", "-f", "gif"}) {
                argv.push_back(a);
            }
        }
        // The temporary file already exists from touch(), so -y lets ffmpeg write over it.
        argv.push_back("file:" + temp_.path());
        std::string error;
        if (!startChild(argv, PipeEnd::ChildReads, child_, error)) throw InputError(error);
        rgb_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
    }
    ~FfmpegSink() override { discard(); }

    void write(const Image& premultiplied) override {
        // Premultiplied colour is the picture over black, which is what a video shows.
        const std::uint8_t* s = premultiplied.rgba.data();
        // Alpha is dropped; the buffer holds width × height × 3 bytes, sized in the constructor.
        for (std::size_t i = 0, n = rgb_.size() / 3; i < n; ++i) {
            rgb_[i * 3 + 0] = s[i * 4 + 0];
            rgb_[i * 3 + 1] = s[i * 4 + 1];
            rgb_[i * 3 + 2] = s[i * 4 + 2];
        }
        if (!writeAll(child_, rgb_.data(), rgb_.size())) failed("ffmpeg stopped taking frames");
    }
    void commit() override {
        // finishChild closes stdin, which lets ffmpeg finish the file before it exits. Only a zero
        // exit leads to the rename.
        int code = finishChild(child_);
        if (code != 0) failed("ffmpeg failed");
        takeLastErrorLine(child_);
        temp_.keep();
    }
    void discard() override {
        killChild(child_);
        temp_.discard();
    }

  private:
    [[noreturn]] void failed(const std::string& what) {
        // Waits rather than kills, so ffmpeg's error text is complete before its last line is
        // read.
        if (child_.pid > 0) finishChild(child_);
        std::string last = takeLastErrorLine(child_);
        discard();
        throw InputError(what + (last.empty() ? std::string() : ": " + last));
    }

    TempFile temp_;
    ChildProcess child_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace

std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    int frames, const std::string& audioPath) {
    OutputKind kind = outputKindOf(path);
    switch (kind) {
        case OutputKind::PngSequence:
            return std::make_unique<PngSink>(path, true, frames);
        case OutputKind::SinglePng:
            return std::make_unique<PngSink>(path, false, frames);
        case OutputKind::Gif:
        case OutputKind::Mp4:
            return std::make_unique<FfmpegSink>(path, kind, width, height, fps, audioPath);
    }
    // Reached only for a value outside the enum's listed kinds.
    throw InputError("output '" + path + "': unknown kind");
}

}  // namespace render
