/*
 * Fills the common record from a TMPCTag reader, which supplies the stream properties, bit rate
 * included, and also serves as the tag block for FillApeRecord.
 */
#include "parsing/unMPCAudioParser.h"

#include "parsing/unApeTagRecord.h"
#include "tags/MPCTag.h"
#include "util/unFilesUtils.h"
#include "util/unNumbers.h"

TMPCAudioParser::TMPCAudioParser(const QString &fileName)
    : TCustomAudioParser(fileName)
{
    Initialize();
}

TMPCAudioParser::~TMPCAudioParser() = default;

void TMPCAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    reader_ = std::make_unique<TMPCTag>();
}

bool TMPCAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && reader_;
}

bool TMPCAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    reader_->SetFile(Source());
    // An invalid file ends the read here, before the properties and tag fields are touched.
    if (!reader_->Valid())
        return false;
    Bitrate = reader_->BitRate();
    DurationInSeconds = SaturatedInt(reader_->DurationInSeconds());
    Frequency = reader_->SampleRate();
    ChannelMode = reader_->ChannelMode();
    FillApeRecord(*this, *reader_);
    return true;
}
