#include "parsing/unAPEAudioParser.h"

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
    if (!reader_->Valid())
        return false;
    Bitrate = 0;
    DurationInSeconds = SaturatedInt(reader_->DurationInSeconds());
    Frequency = reader_->Frequency();
    ChannelMode = reader_->ChannelMode();
    Track = reader_->Track();
    Disc = 0;
    Title = reader_->Title();
    Artist = reader_->Artist();
    Album = reader_->Album();
    Year = reader_->Year();
    Genre = reader_->Genre();
    Comment = reader_->Comment();
    Composer = reader_->Composer();
    URL = reader_->URL();
    Lyrics = reader_->Lyrics();
    return true;
}
