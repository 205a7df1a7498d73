#include "audio/unAudioDecoder.h"

#include "audio/unAudioCodecModule.h"
#include "platform/unModules.h"

#include <algorithm>
#include <cmath>

const TAudioCodecModule *AudioCodecModule(QString *error)
{
    struct Loaded {
        const TAudioCodecModule *module = nullptr;
        QString error;
    };
    static const Loaded loaded = [] {
        Loaded result;
        using Entry = const TAudioCodecModule *(*)();
        const auto entry = reinterpret_cast<Entry>(
            platform::ModuleSymbol("audiocodecs", VELMORA_AUDIO_CODECS_ENTRY, &result.error));
        if (entry)
            result.module = entry();
        return result;
    }();
    if (!loaded.module && error)
        *error = QStringLiteral("The audio codecs cannot be loaded: %1").arg(loaded.error);
    return loaded.module;
}

TAudioDecoder::TAudioDecoder() = default;
TAudioDecoder::~TAudioDecoder() = default;

bool TAudioDecoder::engineReady()
{
    if (!engine_) {
        if (const TAudioCodecModule *module = AudioCodecModule(&error_))
            engine_.reset(module->NewDecoder());
    }
    return engine_ != nullptr;
}

bool TAudioDecoder::Open(const QString &fileName, int sampleRate, int channels)
{
    return engineReady() && engine_->Open(fileName, sampleRate, channels);
}

bool TAudioDecoder::OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                            int channels)
{
    return engineReady() && engine_->OpenRaw(fileName, rawSampleRate, rawChannels, sampleRate, channels);
}

void TAudioDecoder::Close()
{
    if (engine_)
        engine_->Close();
}

bool TAudioDecoder::IsOpen() const
{
    return engine_ && engine_->IsOpen();
}

QString TAudioDecoder::Error() const
{
    return engine_ ? engine_->Error() : error_;
}

int TAudioDecoder::SampleRate() const
{
    return engine_ ? engine_->SampleRate() : 0;
}

int TAudioDecoder::Channels() const
{
    return engine_ ? engine_->Channels() : 0;
}

double TAudioDecoder::LengthSeconds() const
{
    return engine_ ? engine_->LengthSeconds() : 0;
}

int64_t TAudioDecoder::PositionBytes() const
{
    return engine_ ? engine_->PositionBytes() : 0;
}

int64_t TAudioDecoder::SecondsToBytes(double seconds) const
{
    const int rate = SampleRate();
    if (seconds <= 0 || rate <= 0)
        return 0;
    const double frames = std::floor(seconds * rate + 1e-9);
    return int64_t(frames) * Channels() * 2;
}

double TAudioDecoder::BytesToSeconds(int64_t bytes) const
{
    if (BytesPerSecond() <= 0)
        return 0;
    return double(bytes) / BytesPerSecond();
}

bool TAudioDecoder::SeekBytes(int64_t bytes)
{
    return engine_ && engine_->SeekBytes(bytes);
}

int TAudioDecoder::Read(char *buffer, int maxBytes)
{
    return engine_ ? engine_->Read(buffer, maxBytes) : -1;
}

bool TAudioDecoder::IsActive() const
{
    return engine_ && engine_->IsActive();
}

QByteArray TAudioDecoder::ReadAll(int64_t maxBytes)
{
    QByteArray result;
    if (!IsOpen())
        return result;
    constexpr int piece = 65536;
    while (result.size() < maxBytes) {
        const qsizetype before = result.size();
        const int want = int(std::min<int64_t>(piece, maxBytes - before));
        result.resize(before + want);
        const int got = Read(result.data() + before, want);
        result.resize(before + std::max(got, 0));
        if (got <= 0)
            break;
    }
    return result;
}
