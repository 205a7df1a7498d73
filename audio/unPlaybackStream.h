#pragma once
// One music file played through the default sound output. Decoding and
// output run on a thread of their own: the decoder feeds a pull device that
// the audio sink reads from, so the caller's thread never decodes and never
// waits for audio. Lengths and positions are bytes of the output format
// (signed 16-bit interleaved PCM at the file's rate, at most two channels).
//
// Open and Close wait for the audio thread (Close releases the file, so a
// caller may rewrite it right afterwards); Start, Seek and SetVolume only
// post their request. Position and end state are published by the audio
// thread and read without waiting.
#include "audio/unPlayerProblem.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>

class QThread;
class TPlaybackWorker;

class TPlaybackStream {
public:
    TPlaybackStream();
    ~TPlaybackStream();
    TPlaybackStream(const TPlaybackStream &) = delete;
    TPlaybackStream &operator=(const TPlaybackStream &) = delete;

    // Opens the file for decoding and checks that a sound output exists.
    // Answers false with Error() set when either fails; nothing plays yet.
    bool Open(const QString &fileName);
    // Stops the output and closes the file.
    void Close();
    bool IsOpen() const { return open_; }
    QString Error() const { return error_; }
    TPlayerProblem Problem() const { return problem_; }

    // Starts the output at the decoder's position, or at the start when
    // restart is set.
    void Start(bool restart);
    // Stops the output; the stream stays open.
    void Pause();
    // Moves to the byte (whole sample frames); playback goes on from there
    // when it was running.
    void Seek(int64_t bytes);
    // 0..1, applied to the samples the sink plays from now on.
    void SetVolume(double volume);
    // The volume the sink itself holds (asks the audio thread).
    double SinkVolume() const;

    int64_t LengthBytes() const { return lengthBytes_; }
    int BytesPerSecond() const { return bytesPerSecond_; }
    double BytesToSeconds(int64_t bytes) const;
    int64_t SecondsToBytes(double seconds) const;
    // The sample being heard now, in bytes from the start of the stream.
    int64_t PositionBytes() const { return position_.load(); }
    // True once every decoded sample has been played (or the output failed).
    bool PlayedToEnd() const { return playedToEnd_.load(); }
    // When the first buffer since the last Start or Seek went to the sink,
    // in std::chrono::steady_clock nanoseconds; 0 until then.
    int64_t FirstBufferTime() const { return firstBufferTime_.load(); }

private:
    // Hands a request to the audio thread, which runs requests one at a time
    // in the order they were posted; runAndWait also waits until it ran.
    void post(std::function<void()> request) const;
    void runAndWait(std::function<void()> request) const;

    std::unique_ptr<QThread> thread_;
    TPlaybackWorker *worker_ = nullptr;   // lives on thread_
    bool open_ = false;
    QString error_;
    TPlayerProblem problem_ = TPlayerProblem::None;
    int64_t lengthBytes_ = 0;
    int bytesPerSecond_ = 0;
    int frameBytes_ = 4;

    friend class TPlaybackWorker;
    std::atomic<int64_t> position_{0};
    std::atomic<bool> playedToEnd_{false};
    std::atomic<int64_t> firstBufferTime_{0};
    // Requests posted to the audio thread that move the position; while any
    // is pending the audio thread does not publish a position from before it.
    std::atomic<int> pendingMoves_{0};
};
