/*
 * Reads a FLAC file through one TFlacTag, which serves both the record and, later, the pictures.
 * ReadTags copies the properties, comment fields and picture types. ExtractImage converts a
 * picture only on request, from the list the tag object still holds.
 */
#include "parsing/unFLACAudioParser.h"

#include "parsing/unVorbisCommentRecord.h"
#include "tags/FlacTag.h"
#include "tags/VorbisComment.h"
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
    FillVorbisRecord(*this, flacTag_->ogg());
    ImagesCount = flacTag_->ImagesCount();
    // Types are added in list order, so a type and the picture ExtractImage gives share one index.
    for (const TFlacPicture &picture : flacTag_->File().Pictures())
        ImageTypes.push_back(int(picture.PictureType));
    return true;
}

std::unique_ptr<QByteArray> TFLACAudioParser::ExtractImage(int index)
{
    const std::vector<TFlacPicture> &pictures = flacTag_->File().Pictures();
    // The bounds come from the list itself, not from ImagesCount, which is a public field.
    if (index < 0 || size_t(index) >= pictures.size())
        return nullptr;
    return PictureToBitmap(pictures[size_t(index)].Data);
}
