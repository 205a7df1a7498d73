/*
 * Turns a music file into PCM, into MP3, or into PCM that has passed through MP3. Convert checks
 * the source, empties the target, opens the decoder and leaves the rest to the virtual
 * ConvertToStream. The direct converter copies decoded pieces to the target. The MP3 converter
 * sets up its encoder first, decodes the whole selection to memory in the format the encoder
 * expects, and passes it to the virtual EncodePcm, which the third converter overrides to decode
 * the MP3 again.
 */
#include "audio/unBassConverter.h"

#include "audio/unAudioDecoder.h"
#include "audio/unMp3Encoder.h"
#include "util/unFilesUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace {

// Empties a memory or file stream.
bool clearDevice(QIODevice *device)
{
    // A QBuffer is emptied through its byte array and a file by truncation; devices of other types
    // are only moved to their start.
    if (auto *buffer = qobject_cast<QBuffer *>(device)) {
        buffer->buffer().clear();
        return buffer->seek(0);
    }
    if (auto *file = qobject_cast<QFileDevice *>(device))
        return file->resize(0) && file->seek(0);
    return device->seek(0);
}

} // namespace

// ---------------------------------------------------------------- TBassConverter

TBassConverter::TBassConverter(const QString &fileName)
    : SourceFile(fileName)
{
}

// Defined here, where TAudioDecoder is a complete type, as the unique_ptr member requires.
TBassConverter::~TBassConverter() = default;

bool TBassConverter::ConvertToFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    // The file was created or truncated before the source is looked at, so it remains on disk
    // after a failed conversion too.
    const bool ok = Convert(&file);
    file.close();
    return ok;
}

bool TBassConverter::Convert(QIODevice *stream)
{
    if (!stream || !QFileInfo(SourceFile).isFile())
        return false;
    if (!clearDevice(stream))
        return false;
    // Each step relies on the one before it, and the first failure skips the rest. The decoder is
    // released on either outcome.
    bool ok = OpenSource() && CreateMixer() && ConvertToStream(stream);
    decoder_.reset();
    return ok;
}

bool TBassConverter::OpenSource()
{
    // FFmpeg recognises every supported format by its content, so one opening
    // serves all file types; the decoder also produces the output format.
    decoder_ = std::make_unique<TAudioDecoder>();
    // The decoder takes 0 as "keep the file's value", so zeros are refused here: the target format
    // has to be known.
    if (Channels < 1 || Channels > 2 || SampleRate <= 0)
        return false;
    return decoder_->Open(SourceFile, SampleRate, Channels);
}

bool TBassConverter::CreateMixer()
{
    // Confirms that the decoder delivers the requested format, on which the byte counts in
    // ConvertToStream depend.
    return decoder_ && decoder_->IsOpen() && decoder_->SampleRate() == SampleRate
        && decoder_->Channels() == Channels;
}

bool TBassConverter::ConvertToStream(QIODevice *stream)
{
    // Zero and negative starts both mean the beginning, and no seek is made for them.
    const int64_t start = StartSeconds < 1 ? 0 : decoder_->SecondsToBytes(StartSeconds);
    const bool limited = DurationSeconds != WholeFile;
    // 30 s at 44100 Hz stereo is a limit of 5292000 bytes. A negative duration counts as 0, which
    // writes nothing and so answers false.
    const int64_t wanted = limited ? decoder_->SecondsToBytes(std::max(DurationSeconds, 0)) : 0;
    if (start > 0 && !decoder_->SeekBytes(start))
        return false;

    // The output is cut to the limit and never extended: a shorter file gives
    // only what it holds.
    int64_t written = 0;
    char buffer[PieceBytes];
    while (decoder_->IsActive() && (!limited || written < wanted)) {
        const int got = decoder_->Read(buffer, PieceBytes);
        if (got <= 0)
            break;
        // Cuts the piece that crosses the limit: with full reads of 10240 bytes, 516 pieces make
        // 5283840 of those 5292000 bytes, and only 8160 of the next are kept.
        const int64_t keep = limited ? std::min<int64_t>(got, wanted - written) : got;
        if (stream->write(buffer, keep) != keep)
            return false;
        written += keep;
    }
    // Rewound so that the caller can read the result from its start.
    stream->seek(0);
    return written > 0;
}

QByteArray TBassConverter::DecodeToMemory(int sampleRate, int channels) const
{
    // A plain TBassConverter even when called from a derived class: its ConvertToStream only
    // decodes, so the MP3 converter can call this from its own ConvertToStream without recursion.
    TBassConverter inner(SourceFile);
    inner.StartSeconds = StartSeconds;
    inner.DurationSeconds = DurationSeconds;
    inner.SampleRate = sampleRate;
    inner.Channels = uint8_t(channels);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!inner.Convert(&buffer))
        return QByteArray();
    return buffer.buffer();
}

// ---------------------------------------------------------------- encoder record

QByteArray TEncoderConfig::ToBytes() const
{
    // The 19 fields below fill 76 bytes; the other 255 keep the zeros set here.
    QByteArray record(RecordSize, '\0');
    // The order of this list is the record's layout, 4 bytes each: BitRate, the seventh, lies at
    // offset 24.
    const uint32_t fields[] = {Kind, StructVersion, StructSize, InputSampleRate, ResampleRate,
                               uint32_t(ChannelMode), BitRate, MaxBitRate, uint32_t(Preset), MpegVersion,
                               PsyModel, Emphasis, uint32_t(Private), uint32_t(Crc), uint32_t(Copyright),
                               uint32_t(Original), uint32_t(WriteVbrHeader), uint32_t(EnableVbr),
                               uint32_t(VbrQuality)};
    int offset = 0;
    for (uint32_t value : fields) {
        qToLittleEndian(value, record.data() + offset);
        offset += 4;
    }
    return record;
}

// ---------------------------------------------------------------- TBassToMp3Converter

TBassToMp3Converter::TBassToMp3Converter(const QString &fileName)
    : TBassConverter(fileName)
{
}

TBassToMp3Converter::~TBassToMp3Converter()
{
    FreeEncoder();
}

void TBassToMp3Converter::FillEncoderConfig(TEncoderConfig &config) const
{
    config = TEncoderConfig();
    config.InputSampleRate = uint32_t(SampleRate);
    config.ChannelMode = Channels == 1 ? TEncoderConfig::Mono : TEncoderConfig::Stereo;
}

bool TBassToMp3Converter::InitEncoder()
{
    FreeEncoder();
    TEncoderConfig config;
    // Virtual, so a derived converter can choose another rate or channel mode. The members set
    // from it below decide how the source is decoded.
    FillEncoderConfig(config);
    if (config.InputSampleRate == 0)
        return false;
    encoderChannels_ = config.ChannelMode == TEncoderConfig::Mono ? 1 : 2;
    encoderRate_ = int(config.InputSampleRate);
    TMp3EncoderSettings settings;
    settings.InputSampleRate = encoderRate_;
    settings.Channels = encoderChannels_;
    settings.MonoMode = config.ChannelMode == TEncoderConfig::Mono;
    settings.OutputSampleRate = int(config.ResampleRate);
    settings.Vbr = config.EnableVbr != 0;
    settings.BitRate = int(config.BitRate);
    settings.Copyright = config.Copyright != 0;
    settings.Original = config.Original != 0;
    settings.Crc = config.Crc != 0;
    settings.Private = config.Private != 0;
    settings.Emphasis = int(config.Emphasis);
    settings.WriteVbrHeader = config.WriteVbrHeader != 0;
    auto encoder = std::make_unique<TMp3Encoder>();
    if (!encoder->Init(settings))
        return false;
    // One MPEG frame of input per piece, and LAME's worst case for its output.
    const int frameSamples = encoder->FrameSamples();
    samplesPerChunk_ = frameSamples * encoderChannels_;
    // A frame of 1152 samples gives 1152 + 288 + 7200 = 8640 bytes, and samplesPerChunk_ is 2304
    // for stereo.
    bufferSize_ = frameSamples + frameSamples / 4 + 7200;
    encoder_ = std::move(encoder);
    return true;
}

void TBassToMp3Converter::FreeEncoder()
{
    encoder_.reset();
}

bool TBassToMp3Converter::ConvertToStream(QIODevice *stream)
{
    // Comes before the decoding because it sets encoderRate_ and encoderChannels_, and a failure
    // here spares the decoding.
    if (!InitEncoder())
        return false;
    // The PCM handed to the encoder is in the format its record declares.
    decoder_.reset();
    // Opens a decoder of its own, with this converter's start and duration, and holds the whole
    // selection in memory.
    const QByteArray pcm = DecodeToMemory(encoderRate_, encoderChannels_);
    bool ok = false;
    if (!pcm.isEmpty())
        ok = EncodePcm(pcm, stream);
    FreeEncoder();
    return ok;
}

bool TBassToMp3Converter::EncodeToMp3(const QByteArray &pcm, QIODevice *output)
{
    if (!encoder_)
        return false;
    std::vector<unsigned char> mp3(static_cast<size_t>(bufferSize_));
    const qsizetype pieceBytes = qsizetype(samplesPerChunk_) * 2;
    const qsizetype frameBytes = qsizetype(encoderChannels_) * 2;
    for (qsizetype offset = 0; offset < pcm.size(); offset += pieceBytes) {
        qsizetype bytes = std::min(pieceBytes, pcm.size() - offset);
        // Drops an incomplete frame at the end: 10 bytes left over in stereo become 8, or 2
        // frames.
        bytes -= bytes % frameBytes;
        if (bytes <= 0)
            break;
        // LAME takes the interleaved samples as they lie in memory.
        std::vector<short> samples(size_t(bytes / 2));
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = qFromLittleEndian<qint16>(pcm.constData() + offset + qsizetype(2 * k));
        const int frames = int(bytes / frameBytes);
        const int n = encoder_->Encode(samples.data(), frames, mp3.data(), int(mp3.size()));
        if (n < 0)
            return false;
        if (n > 0 && output->write(reinterpret_cast<const char *>(mp3.data()), n) != n)
            return false;
    }
    // The encoder holds samples back between calls, so the MP3 would lack its end without this
    // call after the last piece.
    const int n = encoder_->Flush(mp3.data(), int(mp3.size()));
    if (n < 0)
        return false;
    if (n > 0 && output->write(reinterpret_cast<const char *>(mp3.data()), n) != n)
        return false;
    return true;
}

bool TBassToMp3Converter::EncodePcm(const QByteArray &pcm, QIODevice *output)
{
    const bool ok = EncodeToMp3(pcm, output);
    output->seek(0);
    // Encoding that ran without an error but gave no bytes counts as a failure.
    return ok && output->size() > 0;
}

// ---------------------------------------------------------------- TBassToWAVThroughMp3Converter

TBassToWAVThroughMp3Converter::TBassToWAVThroughMp3Converter(const QString &fileName)
    : TBassToMp3Converter(fileName)
{
}

void TBassToWAVThroughMp3Converter::FillEncoderConfig(TEncoderConfig &config) const
{
    // The MP3 stage runs at 44100 Hz stereo whatever the target format is; Channels and SampleRate
    // apply only when the MP3 is decoded.
    config = TEncoderConfig();
    config.InputSampleRate = 44100;
    config.ChannelMode = TEncoderConfig::Stereo;
}

bool TBassToWAVThroughMp3Converter::EncodePcm(const QByteArray &pcm, QIODevice *output)
{
    QBuffer mp3;
    mp3.open(QIODevice::ReadWrite);
    if (!EncodeToMp3(pcm, &mp3) || mp3.buffer().isEmpty())
        return false;

    // In the program's own temporary folder, like every other temporary file.
    const QString mp3File = TFilesUtils::MakeTempFileName(QStringLiteral("Velmora"), QStringLiteral("mp3"));
    if (mp3File.isEmpty())
        return false;
    bool ok = false;
    {
        QFile file(mp3File);
        // The size check catches a short write and the flush a late one, before the file is
        // decoded.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(mp3.buffer()) == mp3.buffer().size() && file.flush()) {
            // Closed first because the inner converter opens the file again by its name.
            file.close();
            // Start and duration keep their defaults here, since the PCM was already cut to them
            // before encoding; setting them again would cut twice.
            TBassConverter inner(mp3File);
            inner.Channels = Channels;
            inner.SampleRate = SampleRate;
            ok = inner.Convert(output);
        }
    }
    // Runs after the block has ended, when the file object and the inner converter are gone, and
    // on failures as well.
    QFile::remove(mp3File);
    return ok;
}
