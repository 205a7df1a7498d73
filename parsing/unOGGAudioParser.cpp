#include "parsing/unOGGAudioParser.h"

#include "tags/ogg.h"
#include "util/unFilesUtils.h"

TOGGAudioParser::TOGGAudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    Initialize();
}

TOGGAudioParser::~TOGGAudioParser() = default;

void TOGGAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    ogg_ = std::make_unique<TOgg>();
}

bool TOGGAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && ogg_ != nullptr;
}

bool TOGGAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    ogg_->SetFile(Source());
    if (!ogg_->Valid())
        return false;
    Bitrate = ogg_->BitrateNominal();
    DurationInSeconds = ogg_->DurationInSeconds();
    Frequency = ogg_->frequency();
    ChannelMode = ogg_->ChannelMode();
    Track = WholeNumber(ogg_->track());
    Disc = 0;
    Title = ogg_->title();
    Artist = ogg_->artist();
    Album = ogg_->album();
    Year = ogg_->year();
    Genre = ogg_->Genre();
    Comment = ogg_->comment();
    Composer = ogg_->composer();
    URL = ogg_->URL();
    Lyrics = ogg_->lyrics();
    return true;
}
