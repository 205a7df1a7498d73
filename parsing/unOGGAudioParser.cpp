/*
 * Reads an Ogg Vorbis file through one TOgg, which supplies the nominal bit rate, the other
 * properties, the comment fields and the pictures. ReadTags records how many pictures there are
 * and their types; ExtractImage converts the bytes on request. A subclass can fall back on this
 * ReadTags if its own Initialize calls this one, which creates the reader.
 */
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
    FillVorbisRecord(*this, ogg_->ogg());
    const std::vector<TFlacPicture> &pictures = ogg_->Pictures();
    ImagesCount = int(pictures.size());
    // Pushed in list order, so each type has the same index as its picture in ExtractImage.
    for (const TFlacPicture &picture : pictures)
        ImageTypes.push_back(int(picture.PictureType));
    return true;
}

std::unique_ptr<QByteArray> TOGGAudioParser::ExtractImage(int index)
{
    const std::vector<TFlacPicture> &pictures = ogg_->Pictures();
    if (index < 0 || size_t(index) >= pictures.size())
        return nullptr;
    return PictureToBitmap(pictures[size_t(index)].Data);
}
