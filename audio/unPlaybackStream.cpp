#include "audio/unPlaybackStream.h"

#include "audio/unAudioDecoder.h"
#include "parsing/unMusicFilesTagParserClasses.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <chrono>
#include <climits>
#include <cmath>

namespace {

// How much audio the sound server keeps queued ahead of what is heard: short
// enough that a volume change is heard at once, long enough to ride out a
// busy machine.
constexpr int OutputBufferMs = 200;
// How often the audio thread publishes the position it hears.
constexpr int PublishIntervalMs = 20;

} // namespace

// Hands the decoder's output to the sink a piece at a time. It runs on the
// audio thread, inside the sink's own reads.
class TDecoderDevice : public QIODevice {
public:
    TDecoderDevice(TAudioDecoder &decoder, std::atomic<int64_t> &firstBufferTime, QObject *parent)
        : QIODevice(parent), decoder_(decoder), firstBufferTime_(firstBufferTime) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_; }
    qint64 bytesAvailable() const override { return ended_ ? 0 : qint64(INT_MAX); }

    void Restart()
    {
        delivered_ = 0;
        ended_ = false;
    }
    // Bytes handed to the sink since the last Restart.
    int64_t Delivered() const { return delivered_; }
    bool Ended() const { return ended_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const int n = decoder_.Read(data, int(std::min<qint64>(maxSize, INT_MAX)));
        if (n <= 0) {   // the end, or audio the decoder cannot go on with
            ended_ = true;
            return 0;
        }
        if (delivered_ == 0)
            firstBufferTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch()).count();
        delivered_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    TAudioDecoder &decoder_;
    std::atomic<int64_t> &firstBufferTime_;
    int64_t delivered_ = 0;
    bool ended_ = false;
};

// Everything that touches the decoder and the sink; lives on the audio thread.
class TPlaybackWorker : public QObject {
public:
    explicit TPlaybackWorker(TPlaybackStream &owner)
        : owner_(owner), device_(new TDecoderDevice(decoder_, owner.firstBufferTime_, this)), publishTimer_(this)
    {
        publishTimer_.setInterval(PublishIntervalMs);
        QObject::connect(&publishTimer_, &QTimer::timeout, this, [this] { publish(); });
    }
    ~TPlaybackWorker() override { close(); }

    // Runs the requests of the stream in the order they were posted, one
    // after the other. A request can end up running inside another one:
    // deleting a sink makes Qt's PulseAudio backend process the thread's
    // pending events. Such a request waits for the current one to finish.
    void run(std::function<void()> request)
    {
        pending_.push_back(std::move(request));
        if (running_)
            return;
        running_ = true;
        while (!pending_.empty()) {
            const std::function<void()> next = std::move(pending_.front());
            pending_.pop_front();
            next();
        }
        running_ = false;
    }

    bool open(const QString &fileName, QString &error, TPlayerProblem &problem)
    {
        close();
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            error = QStringLiteral("No sound output device is available");
            problem = TPlayerProblem::NoOutputDevice;
            return false;
        }
        if (!decoder_.Open(fileName)) {
            error = decoder_.Error();
            return false;
        }
        QAudioFormat format = formatOf(decoder_);
        if (!output.isFormatSupported(format)) {
            // Let the decoder resample to what the device takes.
            const int rate = output.preferredFormat().sampleRate();
            if (!decoder_.Open(fileName, rate, 2) || !output.isFormatSupported(format = formatOf(decoder_))) {
                decoder_.Close();
                error = QStringLiteral("The sound output cannot play the audio of %1").arg(fileName);
                problem = TPlayerProblem::OutputCannotPlay;
                return false;
            }
        }
        output_ = output;
        format_ = format;
        device_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        owner_.lengthBytes_ = decoder_.LengthBytes();
        if (owner_.lengthBytes_ <= 0) {
            // Some containers (Musepack SV8) state no length to FFmpeg;
            // their own header does.
            const auto parser = TAudioParserFabric::CreateAndLoad(fileName);
            if (parser && parser->DurationInSeconds > 0)
                owner_.lengthBytes_ = decoder_.SecondsToBytes(parser->DurationInSeconds);
        }
        owner_.bytesPerSecond_ = decoder_.BytesPerSecond();
        owner_.frameBytes_ = decoder_.Channels() * 2;
        owner_.position_ = 0;
        owner_.playedToEnd_ = false;
        return true;
    }

    void close()
    {
        stopSink();
        device_->close();
        decoder_.Close();
    }

    void start(bool restart)
    {
        if (!decoder_.IsOpen())
            return;
        if (restart)
            decoder_.SeekBytes(0);
        startSink();
    }

    void pause() { stopSink(); }

    void seek(int64_t bytes)
    {
        if (!decoder_.IsOpen())
            return;
        const bool wasRunning = sink_ != nullptr;
        stopSink();   // drops what the server still has queued from before
        decoder_.SeekBytes(bytes);
        owner_.position_ = decoder_.PositionBytes();
        owner_.playedToEnd_ = false;
        if (wasRunning)
            startSink();
    }

    void setVolume(double volume)
    {
        volume_ = std::clamp(volume, 0.0, 1.0);
        if (sink_)
            sink_->setVolume(volume_);
    }

    double sinkVolume() const { return sink_ ? sink_->volume() : volume_; }

private:
    static QAudioFormat formatOf(const TAudioDecoder &decoder)
    {
        QAudioFormat format;
        format.setSampleRate(decoder.SampleRate());
        format.setChannelCount(decoder.Channels());
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    void startSink()
    {
        stopSink();
        baseBytes_ = decoder_.PositionBytes();
        owner_.position_ = baseBytes_;
        owner_.playedToEnd_ = false;
        owner_.firstBufferTime_ = 0;
        device_->Restart();
        tailClock_.invalidate();
        sink_ = new QAudioSink(output_, format_, this);
        sink_->setBufferSize(qsizetype(decoder_.BytesPerSecond()) * OutputBufferMs / 1000);
        sink_->setVolume(volume_);
        sink_->start(device_);
        if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
            // The server went away since Open: end this play quietly.
            stopSink();
            owner_.playedToEnd_ = true;
            return;
        }
        publishTimer_.start();
    }

    void stopSink()
    {
        publishTimer_.stop();
        // Taken out of sink_ before it goes: Qt's PulseAudio sink runs the
        // thread's pending events inside its destructor.
        std::unique_ptr<QAudioSink> sink(std::exchange(sink_, nullptr));
        if (sink)
            sink->stop();
    }

    // The position heard now is what the server has played from the samples
    // handed to it since the sink started; never more than was handed over.
    // Once the decoder has given its last sample, the server's count may stop
    // short of the end (it subtracts a latency it no longer measures), so the
    // rest is timed by the clock: what was queued then plays in real time.
    void publish()
    {
        if (!sink_)
            return;
        if (owner_.pendingMoves_ > 0)
            return;
        const int64_t delivered = device_->Delivered();
        const int frameBytes = format_.bytesPerFrame();
        const int64_t frames = int64_t(double(sink_->processedUSecs()) * format_.sampleRate() / 1e6);
        int64_t played = std::min(frames * frameBytes, delivered);
        if (device_->Ended()) {
            if (!tailClock_.isValid()) {
                tailClock_.start();
                tailStart_ = played;
            }
            const int64_t tailFrames = tailClock_.elapsed() * format_.sampleRate() / 1000;
            played = std::max(played, std::min(delivered, tailStart_ + tailFrames * frameBytes));
        }
        owner_.position_ = baseBytes_ + played;
        const bool outputFailed = sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError;
        if ((device_->Ended() && played >= delivered) || outputFailed) {
            owner_.playedToEnd_ = true;
            publishTimer_.stop();
        }
    }

    TPlaybackStream &owner_;
    TAudioDecoder decoder_;
    TDecoderDevice *device_;
    QAudioSink *sink_ = nullptr;
    QAudioDevice output_;
    QAudioFormat format_;
    QTimer publishTimer_;
    QElapsedTimer tailClock_;   // runs from the decoder's last sample on
    int64_t tailStart_ = 0;     // what had been heard then
    int64_t baseBytes_ = 0;
    double volume_ = 1.0;
    std::deque<std::function<void()>> pending_;
    bool running_ = false;
};

TPlaybackStream::TPlaybackStream() : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("Velmora audio"));
    worker_ = new TPlaybackWorker(*this);
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

TPlaybackStream::~TPlaybackStream()
{
    Close();
    thread_->quit();
    thread_->wait();
}

void TPlaybackStream::post(std::function<void()> request) const
{
    TPlaybackWorker *worker = worker_;
    QMetaObject::invokeMethod(worker, [worker, request = std::move(request)]() mutable {
        worker->run(std::move(request));
    }, Qt::QueuedConnection);
}

void TPlaybackStream::runAndWait(std::function<void()> request) const
{
    QSemaphore done;
    post([&] {
        request();
        done.release();
    });
    done.acquire();
}

bool TPlaybackStream::Open(const QString &fileName)
{
    QString error;
    TPlayerProblem problem = TPlayerProblem::Other;
    bool ok = false;
    runAndWait([&] { ok = worker_->open(fileName, error, problem); });
    open_ = ok;
    error_ = error;
    problem_ = ok ? TPlayerProblem::None : problem;
    if (!ok) {
        lengthBytes_ = 0;
        position_ = 0;
    }
    return ok;
}

void TPlaybackStream::Close()
{
    if (!open_)
        return;
    runAndWait([this] { worker_->close(); });
    open_ = false;
    lengthBytes_ = 0;
    position_ = 0;
    playedToEnd_ = false;
}

void TPlaybackStream::Start(bool restart)
{
    if (restart)
        position_ = 0;
    playedToEnd_ = false;
    ++pendingMoves_;
    post([this, restart] {
        worker_->start(restart);
        --pendingMoves_;
    });
}

void TPlaybackStream::Pause()
{
    post([this] { worker_->pause(); });
}

void TPlaybackStream::Seek(int64_t bytes)
{
    bytes = std::max<int64_t>(0, bytes - bytes % frameBytes_);
    position_ = bytes;   // what the caller sees at once; the audio thread follows
    playedToEnd_ = false;
    ++pendingMoves_;
    post([this, bytes] {
        worker_->seek(bytes);
        --pendingMoves_;
    });
}

void TPlaybackStream::SetVolume(double volume)
{
    post([this, volume] { worker_->setVolume(volume); });
}

double TPlaybackStream::SinkVolume() const
{
    double volume = 0;
    runAndWait([&] { volume = worker_->sinkVolume(); });
    return volume;
}

double TPlaybackStream::BytesToSeconds(int64_t bytes) const
{
    return bytesPerSecond_ > 0 ? double(bytes) / bytesPerSecond_ : 0.0;
}

int64_t TPlaybackStream::SecondsToBytes(double seconds) const
{
    if (seconds <= 0 || bytesPerSecond_ <= 0)
        return 0;
    const int64_t bytes = int64_t(std::floor(seconds * bytesPerSecond_ + 1e-6));
    return bytes - bytes % frameBytes_;
}
