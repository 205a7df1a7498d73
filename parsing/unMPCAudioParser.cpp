#include "parsing/unMPCAudioParser.h"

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
    if (!reader_->Valid())
        return false;
    Bitrate = reader_->BitRate();
    DurationInSeconds = SaturatedInt(reader_->DurationInSeconds());
    Frequency = reader_->SampleRate();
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
