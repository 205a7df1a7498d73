#include "parsing/unM4AAudioParser.h"

#include "tags/mp4tag.h"
#include "util/unNumbers.h"

namespace {

// The number of a "n" or "n/total" text (trkn and disk hold totals); -1
// when there is none.
int numberOrNone(const QString &text)
{
    bool ok = false;
    const int value = text.section(QLatin1Char('/'), 0, 0).toInt(&ok);
    return ok ? value : -1;
}

} // namespace

TM4AAudioParser::TM4AAudioParser(const QString &fileName)
    : TCustomAudioParser(fileName)
{
    Initialize();
}

TM4AAudioParser::~TM4AAudioParser() = default;

void TM4AAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    Tag_ = std::make_unique<TMp4Tag>();
}

bool TM4AAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && Tag_;
}

bool TM4AAudioParser::ReadTags()
{
    const bool result = TCustomAudioParser::ReadTags();
    Tag_->SetFile(Source());
    if (!Tag_->Valid)
        return result;
    Title = Tag_->Title();
    Genre = Tag_->Genre();
    Artist = Tag_->Artist();
    Album = Tag_->Album();
    AlbumArtist = Tag_->AlbumArtist();
    Bitrate = std::max(Tag_->Bitrate(), 0);
    Frequency = std::max(Tag_->Frequency(), 0);
    Year = Tag_->Year();
    Comment = Tag_->Comment();
    Composer = Tag_->Composer();
    ChannelMode = Tag_->ChannelMode();
    DurationInSeconds = SaturatedInt(std::max(Tag_->DurationInSeconds(), 0.0));
    URL = Tag_->URL();
    TrackText = Tag_->Track();
    Track = numberOrNone(TrackText);
    Lyrics = Tag_->Lyrics();
    DiscText = Tag_->Disk();
    Disc = numberOrNone(DiscText);
    ImagesCount = std::max(Tag_->ImagesCount(), 0);
    return result;
}

std::unique_ptr<QByteArray> TM4AAudioParser::ExtractImage(int index)
{
    // The tag object keeps this file's own session, so the picture comes
    // from this file whatever other files were read since; its bytes are
    // converted without a temporary file.
    if (index < 0 || index >= Tag_->ImagesCount())
        return nullptr;
    return PictureToBitmap(Tag_->PictureData(index));
}
