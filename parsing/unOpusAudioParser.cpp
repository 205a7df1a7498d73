/*
 * Chooses the reader by the codec found in the stream: Opus and FLAC go to TOggCommentFile, and
 * any other answer takes the inherited Vorbis path.
 */
#include "parsing/unOpusAudioParser.h"

#include "parsing/unVorbisCommentRecord.h"
#include "tags/OggCommentFile.h"

TOpusAudioParser::TOpusAudioParser(const QString &fileName) : TOGGAudioParser(fileName)
{
    Initialize();
}

TOpusAudioParser::~TOpusAudioParser() = default;

void TOpusAudioParser::Initialize()
{
    TOGGAudioParser::Initialize();
    stream_ = std::make_unique<TOggCommentFile>();
}

bool TOpusAudioParser::ReadTags()
{
    const TOggCodec codec = OggStreamCodec(Source());
    if (codec != TOggCodec::Opus && codec != TOggCodec::Flac)
        return TOGGAudioParser::ReadTags();
    // Calls the common base directly, since the parent's ReadTags would also run the Vorbis reader
    // over this stream.
    TCustomAudioParser::ReadTags();
    if (!stream_->ReadFrom(Source()))
        return false;
    Bitrate = stream_->Bitrate();
    DurationInSeconds = stream_->DurationInSeconds();
    Frequency = stream_->SampleRate();
    ChannelMode = stream_->ChannelMode();
    FillVorbisRecord(*this, stream_->fields());
    return true;
}
