#include "parsing/unWmaAudioParser.h"

#include "tags/TrackText.h"

#include "tags/WMATag.h"
#include "util/unNumbers.h"

TWmaAudioParser::TWmaAudioParser(const QString &fileName)
    : TCustomAudioParser(fileName)
{
    Initialize();
}

TWmaAudioParser::~TWmaAudioParser() = default;

void TWmaAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    Tag_ = std::make_unique<TWMATag>();
}

bool TWmaAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && Tag_;
}

bool TWmaAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    Tag_->ReadFrom(Source());
    // A file whose audio values did not check out still shows its texts and
    // pictures.
    Bitrate = Tag_->Bitrate;
    DurationInSeconds = SaturatedInt(Tag_->Duration);
    Frequency = Tag_->SampleRate;
    ChannelMode = Tag_->ChannelText;
    Track = TrackNumberOf(Tag_->Track);   // "3/12" is track 3
    DiscText = Tag_->PartOfSet;
    Disc = TrackNumberOf(DiscText);       // "1/2" is disc 1
    Title = Tag_->Title;
    Artist = Tag_->Artist;
    Album = Tag_->Album;
    AlbumArtist = Tag_->AlbumArtist;
    Year = Tag_->Year;
    Genre = Tag_->Genre;
    Comment = Tag_->Comment;
    Composer = Tag_->Composer;
    URL = Tag_->URL;
    Lyrics = Tag_->Lyrics;
    ImagesCount = Tag_->PicturesCount();
    for (const TWMATag::AList &picture : Tag_->PictureList())
        ImageTypes.push_back(picture.PictureType);
    return true;
}

std::unique_ptr<QByteArray> TWmaAudioParser::ExtractImage(int index)
{
    if (index < 0 || index >= Tag_->PicturesCount())
        return nullptr;
    // The picture's bytes are in memory already; they are converted straight
    // to the bitmap stream without a temporary file.
    return PictureToBitmap(Tag_->PictureList()[size_t(index)].Data);
}
