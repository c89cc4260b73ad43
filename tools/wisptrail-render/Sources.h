// Where the frames come from: the demo clip, PNG files, or a video decoded by ffmpeg.
#pragma once

#include <memory>
#include <string>

#include "Image.h"
#include "Options.h"

namespace render {

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    // The source's own frame rate; 0 when it has none (pictures).
    double nativeFps() const { return fps_; }
    // Frames the source will deliver when known, otherwise -1.
    int frameCount() const { return count_; }
    // False when frameCount() is only an estimate (a video's container may be wrong).
    bool countExact() const { return exact_; }
    // Next frame as straight RGBA of width() x height(); false at the end. Throws InputError
    // when a frame cannot be read.
    virtual bool next(Image& frame) = 0;
    // Stops any helper process early (interruption or an error elsewhere).
    virtual void abandon() {}
    std::string describe;  // for the summary line

  protected:
    int width_ = 0;
    int height_ = 0;
    double fps_ = 0.0;
    int count_ = -1;
    bool exact_ = true;
};

// Opens the input the options name (the demo clip when there is none). `fps` is the
// rendering rate already decided for pictures; for a video it is 0 unless --fps was given.
// Throws InputError for anything missing, unreadable or inconsistent.
std::unique_ptr<FrameSource> openSource(const Options& options, int demoWidth, int demoHeight,
                                        double fps, double duration);

// Resolves a printf-style frame pattern ("frames/%04d.png") to the files that exist, from the
// first index found among 0..9 up to the first gap. Throws InputError for a bad pattern.
std::vector<std::string> expandPattern(const std::string& pattern);

// Formats a printf-style pattern with one integer, without handing user text to printf.
std::string formatPattern(const std::string& pattern, long index);
bool isPattern(const std::string& path);

}  // namespace render
