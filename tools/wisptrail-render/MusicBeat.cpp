/*
 * Turns a music file into beat information per frame. The constructor checks the file with ffprobe
 * and starts an ffmpeg child writing raw stereo float samples; frame() reads just enough of them
 * to reach the middle of the frame, feeds them to the follower and asks the tempo clock for that
 * frame. Decoding only moves forward, so an earlier time gets no earlier samples. The beats file
 * is kept only by commit(); abandon(), also run by the destructor, kills the decoder and removes
 * it.
 */
#include "MusicBeat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Options.h"

namespace render {

namespace {

// Default follower settings with only the tempo range replaced.
fxbeat::FollowerSettings settingsFor(const fxbeat::TempoRange& range) {
    fxbeat::FollowerSettings s;
    s.range = range;
    return s;
}

}  // namespace

MusicBeat::MusicBeat(const std::string& path, const fxbeat::TempoRange& range,
                     const std::string& beatsOut)
    : path_(path),
      block_(kBlock * kChannels),
      follower_(settingsFor(range), fxbeat::BeatFollower::Worker::Manual) {
    const std::string probe = requireFfmpegTool("ffprobe");
    const std::string ffmpeg = requireFfmpegTool("ffmpeg");
    std::string out, error;
    if (!runAndCapture({probe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_type:format=duration", "-of", "default=noprint_wrappers=1",
                        "-i", "file:" + path},
                       out, error)) {
        throw InputError("cannot read audio '" + path + "': ffprobe: " + error);
    }
    if (probeValue(out, "codec_type") != "audio") {
        throw InputError("'" + path + "' has no audio stream");
    }
    double duration = 0.0;
    // An unparsable or non-positive duration leaves seconds_ at 0.
    if (parseNumber(probeValue(out, "duration"), duration) && duration > 0.0) seconds_ = duration;
    // The first audio stream as 32-bit float stereo at 48 kHz, whatever the file holds.
    if (!startChild(
            {ffmpeg, "-nostdin", "-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-vn", "-ac",
             "2", "-ar", "48000", "-f", "f32le", "-acodec", "pcm_f32le", "pipe:1"},
            PipeEnd::ChildWrites, decoder_, error)) {
        throw InputError(error);
    }
    if (!beatsOut.empty()) {
        beatsFile_ = TempFile(beatsOut);
        beatsFile_.touch();
        beats_ = std::fopen(beatsFile_.path().c_str(), "w");
        if (beats_ == nullptr) {
            throw InputError("cannot write output '" + beatsOut + "': " + std::strerror(errno));
        }
    }
}

MusicBeat::~MusicBeat() {
    abandon();
}

void MusicBeat::decodeUntil(double seconds) {
    // Decodes blocks of 1024 stereo frames until the decoded time reaches `seconds`: from 48000
    // frames (1.0 s), a target of 1.02 s takes one more block, reaching about 1.021 s.
    while (!ended_ && static_cast<double>(decoded_) / kRate < seconds) {
        const std::size_t bytes = block_.size() * sizeof(float);
        const std::size_t got = readFully(decoder_, block_.data(), bytes);
        const std::size_t frames = got / (kChannels * sizeof(float));
        if (frames > 0) {
            // Each block is stamped with its start time, read before decoded_ grows.
            follower_.pushInterleaved(block_.data(), fxbeat::SampleFormat::Float32, kChannels,
                                      kRate, frames, static_cast<double>(decoded_) / kRate);
            decoded_ += frames;
            follower_.drain();
        }
        // A short read means ffmpeg closed its output; the partial block was already pushed above,
        // and later calls return at once.
        if (got < bytes) {
            ended_ = true;
            if (finishChild(decoder_) != 0) {
                const std::string last = takeLastErrorLine(decoder_);
                throw InputError("ffmpeg could not decode '" + path_ + "'" +
                                 (last.empty() ? std::string() : ": " + last));
            }
            // On a clean exit the last error line is read and dropped.
            takeLastErrorLine(decoder_);
        }
    }
}

fxhost::BeatInfo MusicBeat::frame(double seconds, double frameSeconds) {
    // The frame is seen from `seconds` for one frame: its beat is the one at its middle, so
    // that a beat shows on the frame nearest to it.
    const double seen = seconds + frameSeconds / 2.0;
    decodeUntil(seen);
    // The tempo follows what the follower knows at the frame's start, while the beat is read at
    // its middle: at 30 fps, frame 3 starts at 0.1 s and is seen at about 0.117 s.
    tempo_.follow(follower_.latest(), seconds);
    const fxhost::BeatInfo info = tempo_.frame(seen);
    if (info.crossed && beats_ != nullptr) {
        // A negative beat time is written as 0.
        std::fprintf(beats_, "%.3f %.2f\n", std::max(0.0, info.beatSeconds),
                     static_cast<double>(info.bpm));
    }
    return info;
}

void MusicBeat::commit() {
    if (beats_ == nullptr) return;
    const bool written = std::fflush(beats_) == 0 && !std::ferror(beats_);
    // The file is closed even when flushing failed, and beats_ is cleared either way, so abandon()
    // does not close it again.
    const bool closed = std::fclose(beats_) == 0;
    beats_ = nullptr;
    if (!written || !closed) {
        throw InputError("cannot write output '" + beatsFile_.finalPath() + "'");
    }
    beatsFile_.keep();
}

void MusicBeat::abandon() {
    killChild(decoder_);
    if (beats_ != nullptr) {
        std::fclose(beats_);
        beats_ = nullptr;
    }
    beatsFile_.discard();
}

}  // namespace render
