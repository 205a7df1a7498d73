// The entry of the resampler module: one decoding stream that opens a file
// with the first of its decoders that takes it.
#include "audio/resampler/unResamplerDecoders.h"

#include <memory>

namespace {

// Forwards each call to the decoder that accepted the file. Without one, the queries answer 0 or
// false and Read answers -1.
class TIntegerPcmDecoder final : public TAudioDecoderEngine {
public:
    bool Open(const QString &fileName, int sampleRate, int channels) override
    {
        // The order matters: the PCM decoder is asked first, and one that refuses the file is
        // destroyed when the next takes its place.
        for (auto make : {NewRawPcmDecoder, NewFlacDecoder}) {
            active_.reset(make());
            if (active_->Open(fileName, sampleRate, channels))
                return true;
        }
        error_ = QStringLiteral("Neither a plain PCM WAV nor a FLAC file: %1").arg(fileName);
        // Error() prefers the active decoder's text, so the refused one has to go for the message
        // above to be seen.
        active_.reset();
        return false;
    }

    bool OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate, int channels) override
    {
        active_.reset(NewRawPcmDecoder());
        // On a failure the decoder stays, so that Error() gives its own reason.
        return active_->OpenRaw(fileName, rawSampleRate, rawChannels, sampleRate, channels);
    }

    void Close() override { active_.reset(); }
    bool IsOpen() const override { return active_ && active_->IsOpen(); }
    QString Error() const override { return active_ ? active_->Error() : error_; }
    int SampleRate() const override { return active_ ? active_->SampleRate() : 0; }
    int Channels() const override { return active_ ? active_->Channels() : 0; }
    double LengthSeconds() const override { return active_ ? active_->LengthSeconds() : 0; }
    int64_t PositionBytes() const override { return active_ ? active_->PositionBytes() : 0; }
    bool SeekBytes(int64_t bytes) override { return active_ && active_->SeekBytes(bytes); }
    int Read(char *buffer, int maxBytes) override { return active_ ? active_->Read(buffer, maxBytes) : -1; }
    bool IsActive() const override { return active_ && active_->IsActive(); }

private:
    std::unique_ptr<TAudioDecoderEngine> active_;
    QString error_;
};

TAudioDecoderEngine *newDecoder()
{
    // The caller owns the new stream; TAudioDecoder keeps it in a unique_ptr.
    return new TIntegerPcmDecoder;
}

TMp3EncoderEngine *noEncoder()
{
    return nullptr;
}

// The encoder entry is a function answering nullptr, so calling it is valid and simply yields no
// encoder.
const TAudioCodecModule kModule = {newDecoder, noEncoder};

} // namespace

extern "C" Q_DECL_EXPORT const TAudioCodecModule *VelmoraResamplerV1()
{
    return &kModule;
}
