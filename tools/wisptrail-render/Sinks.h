// Where rendered frames go: a PNG sequence, an animated GIF or an H.264 MP4. Every sink
// writes under temporary names and renames on commit(); a sink destroyed without commit()
// removes what it wrote, so an interrupted or failed run leaves nothing that looks complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Image.h"
#include "Process.h"

namespace render {

enum class OutputKind { PngSequence, SinglePng, Gif, Mp4 };

// Decides the kind from the file name; throws InputError for an unknown one.
OutputKind outputKindOf(const std::string& path);

// Removes a file on destruction unless kept: the temporary side of an output.
class TempFile {
  public:
    TempFile() = default;
    explicit TempFile(std::string finalPath);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    ~TempFile();
    const std::string& path() const { return temp_; }
    const std::string& finalPath() const { return final_; }
    // Creates (or truncates) the temporary file now; throws InputError when it cannot, or when
    // the final name is a folder (the rename would fail after the work).
    void touch() const;
    // Renames the temporary file to the final name; throws InputError on failure.
    void keep();
    void discard();

  private:
    std::string final_;
    std::string temp_;
    bool live_ = false;
};

// The folders outputs go into, made before any work starts (as `mkdir -p` would). Folders it
// made are removed again on destruction, deepest first and only while empty, unless kept: a
// failed or interrupted run leaves no new empty folders behind.
class OutputFolders {
  public:
    OutputFolders() = default;
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;
    ~OutputFolders();
    // Makes the folder that will hold `outputPath` (for a frame pattern, the folder of its
    // frames) and checks that it can be written. Throws InputError when it cannot be made or
    // written, or when a pattern numbers folders rather than files.
    void prepare(const std::string& outputPath);
    // The run succeeded: the folders stay.
    void keep() { created_.clear(); }

  private:
    std::vector<std::string> created_;
};

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // One frame of the sink's size: premultiplied RGBA, rows top to bottom.
    virtual void write(const Image& premultiplied) = 0;
    // Finishes the file(s) and moves them to their final names.
    virtual void commit() = 0;
    // Throws away everything written so far (also done by the destructor).
    virtual void discard() = 0;
};

// Opens a sink for `frames` frames (-1 when not known) of width x height at fps. Checks at
// once that the output can be written. `audioPath` (an MP4 only; empty: none) is the music
// muxed in: its first audio stream, AAC, cut or padded with silence to the video's length.
// Throws InputError.
std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    int frames, const std::string& audioPath = {});

}  // namespace render
