/*
 * Decodes audio through an engine that comes from one of two modules loaded on demand. Open tries
 * the small resampler module first and turns to the codec module when that one is missing or
 * refuses the file. After a success with the first, the file and requested format are remembered,
 * so a failing seek or read can replace the engine by FFmpeg at the same output position. The
 * remaining calls mostly pass to the current engine, with plain defaults while there is none.
 */
#include "audio/unAudioDecoder.h"

#include "audio/unAudioCodecModule.h"
#include "platform/unModules.h"

#include <algorithm>
#include <cmath>

namespace {

struct LoadedModule {
    const TAudioCodecModule *module = nullptr;
    QString error;
};

LoadedModule loadModule(const char *name, const char *entryName)
{
    LoadedModule result;
    using Entry = const TAudioCodecModule *(*)();
    // The entry is called only when the symbol was found; otherwise module stays nullptr and error
    // is left to the loader to fill.
    if (const auto entry = reinterpret_cast<Entry>(platform::ModuleSymbol(name, entryName, &result.error)))
        result.module = entry();
    return result;
}

const TAudioCodecModule *answer(const LoadedModule &loaded, QString *error)
{
    if (!loaded.module && error)
        *error = QStringLiteral("The audio codecs cannot be loaded: %1").arg(loaded.error);
    return loaded.module;
}

} // namespace

const TAudioCodecModule *AudioCodecModule(QString *error)
{
    // A function-local static runs the load once per process, also with several threads calling. A
    // failed load is kept too, so later calls repeat the same answer without trying again.
    static const LoadedModule loaded = loadModule("audiocodecs", VELMORA_AUDIO_CODECS_ENTRY);
    return answer(loaded, error);
}

const TAudioCodecModule *ResamplerModule(QString *error)
{
    static const LoadedModule loaded = loadModule("resampler", VELMORA_RESAMPLER_ENTRY);
    return answer(loaded, error);
}

TAudioDecoder::TAudioDecoder() = default;
// Defined here because the unique_ptr needs the complete engine type, which the header only
// declares.
TAudioDecoder::~TAudioDecoder() = default;

bool TAudioDecoder::engineReady(bool raw)
{
    // An engine of the right kind is reused for the next file. Changing the kind destroys the old
    // engine first, and with it its position and error text.
    if (!engine_ || engineIsRaw_ != raw) {
        engine_.reset();
        if (const TAudioCodecModule *module = raw ? ResamplerModule(&error_) : AudioCodecModule(&error_))
            engine_.reset(module->NewDecoder());
        engineIsRaw_ = raw;
    }
    return engine_ != nullptr;
}

bool TAudioDecoder::Open(const QString &fileName, int sampleRate, int channels)
{
    // Plain PCM WAV and FLAC files need only the resampler module;
    // every other file goes to FFmpeg in the codec module, loaded for it.
    handOver_ = {};
    if (engineReady(true) && engine_->Open(fileName, sampleRate, channels)) {
        // Stores the format as requested, zeros included, so that FFmpeg would be opened with the
        // very same arguments.
        handOver_ = {fileName, sampleRate, channels};
        return true;
    }
    return engineReady(false) && engine_->Open(fileName, sampleRate, channels);
}

bool TAudioDecoder::OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                            int channels)
{
    handOver_ = {};
    return engineReady(true) && engine_->OpenRaw(fileName, rawSampleRate, rawChannels, sampleRate, channels);
}

void TAudioDecoder::Close()
{
    handOver_ = {};
    if (engine_)
        engine_->Close();
}

// The resampler module's stream gave up (a seek it cannot make, a damaged
// FLAC frame): FFmpeg opens the same file and decodes, dropping them, the
// bytes already answered. Its output is the same from the start, so the
// caller reads on as if FFmpeg had decoded all along.
bool TAudioDecoder::handToFfmpeg(int64_t answeredBytes)
{
    // Copied and cleared first, so each successful Open allows one hand-over at most and a failure
    // in FFmpeg is not answered by opening FFmpeg again.
    const THandOver file = handOver_;
    handOver_ = {};
    if (file.FileName.isEmpty() || !engineReady(false) || !engine_->Open(file.FileName, file.SampleRate, file.Channels))
        return false;
    char piece[65536];
    while (answeredBytes > 0) {
        // The last piece is cut to the rest: 100000 answered bytes are dropped as 65536 and then
        // 34464, if the reads come back full.
        const int got = engine_->Read(piece, int(std::min<int64_t>(sizeof piece, answeredBytes)));
        if (got <= 0)
            return false;
        answeredBytes -= got;
    }
    return true;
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
    // The small addend absorbs rounding in the product: 0.29 * 100 gives 28.999999999999996, which
    // would otherwise floor to 28 instead of 29.
    const double frames = std::floor(seconds * rate + 1e-9);
    // Counting whole frames first keeps the result on a frame boundary: 1.5 s at 44100 Hz stereo
    // is 66150 frames, or 264600 bytes.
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
    if (!engine_)
        return false;
    if (engine_->SeekBytes(bytes))
        return true;
    // Nothing needs to be decoded and dropped here, hence the 0: the new engine seeks to the
    // target itself.
    return !handOver_.FileName.isEmpty() && handToFfmpeg(0) && engine_->SeekBytes(bytes);
}

int TAudioDecoder::Read(char *buffer, int maxBytes)
{
    if (!engine_)
        return -1;
    const int got = engine_->Read(buffer, maxBytes);
    if (got >= 0 || handOver_.FileName.isEmpty())
        return got;
    // The position is taken from the old engine before handToFfmpeg replaces it; the Read after it
    // already goes to the new one.
    return handToFfmpeg(engine_->PositionBytes()) ? engine_->Read(buffer, maxBytes) : -1;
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
        // Trims the block to the bytes really read, so an end or a failure leaves just the audio
        // decoded so far.
        result.resize(before + std::max(got, 0));
        if (got <= 0)
            break;
    }
    return result;
}
