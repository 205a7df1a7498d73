/*
 * Fills the common record from a TAPE reader: ReadTags hands it the shared source, copies the
 * audio properties and passes the same object on as the tag block.
 */
#include "parsing/unAPEAudioParser.h"

#include "parsing/unApeTagRecord.h"
#include "tags/APE.h"
#include "util/unFilesUtils.h"
#include "util/unNumbers.h"

TAPEAudioParser::TAPEAudioParser(const QString &fileName)
    : TCustomAudioParser(fileName)
{
    Initialize();
}

TAPEAudioParser::~TAPEAudioParser() = default;

void TAPEAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    reader_ = std::make_unique<TAPE>();
}

bool TAPEAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && reader_;
}

bool TAPEAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    reader_->SetFile(Source());
    // On failure the record keeps its reset values, apart from the size and base name set by the
    // base class.
    if (!reader_->Valid())
        return false;
    Bitrate = 0;
    DurationInSeconds = SaturatedInt(reader_->DurationInSeconds());
    Frequency = reader_->Frequency();
    ChannelMode = reader_->ChannelMode();
    FillApeRecord(*this, *reader_);
    return true;
}
