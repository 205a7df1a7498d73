#include "parsing/unFLACAudioParser.h"

#include "tags/FlacTag.h"
#include "util/unFilesUtils.h"

TFLACAudioParser::TFLACAudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    Initialize();
}

TFLACAudioParser::~TFLACAudioParser() = default;

void TFLACAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    flacTag_ = std::make_unique<TFlacTag>();
}

bool TFLACAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && flacTag_ != nullptr;
}

bool TFLACAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    flacTag_->SetFile(Source());
    if (!flacTag_->Valid())
        return false;
    Bitrate = 0;
    DurationInSeconds = flacTag_->DurationInSeconds();
    Frequency = flacTag_->frequency();
    ChannelMode = flacTag_->ChannelMode();
    Track = WholeNumber(flacTag_->track());
    Disc = WholeNumber(flacTag_->disc());
    Title = flacTag_->title();
    Artist = flacTag_->artist();
    Album = flacTag_->album();
    Year = flacTag_->year();
    Genre = flacTag_->Genre();
    Comment = flacTag_->comment();
    Composer = flacTag_->composer();
    URL = flacTag_->URL();
    Lyrics = flacTag_->lyrics();
    return true;
}
