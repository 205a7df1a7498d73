#include "parsing/unOGGAudioParser.h"

#include "parsing/unVorbisCommentRecord.h"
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
    Disc = 0;
    FillVorbisRecord(*this, ogg_->ogg());
    return true;
}
