/*
 * Takes duration and sample rate from one reader and texts and pictures from a second, both fed
 * from the same cached source. The two are independent: a header that fails its check only skips
 * the duration and rate, and without a valid tag the base class's result is still returned.
 * ExtractImage serves pictures from the tag reader that ReadTags has set up, so ReadTags must run
 * first.
 */
#include "parsing/unWAVAudioParser.h"

#include "tags/CachedFile.h"
#include "tags/ID3v2.h"
#include "tags/WAVfile.h"
#include "util/unFilesUtils.h"
#include "util/unNumbers.h"

#include <cmath>

TWAVAudioParser::TWAVAudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    // The name is held across Initialize, so the parser keeps it whatever the base class's part
    // does to FileName.
    const QString name = FileName;
    Initialize();
    FileName = name;
}

TWAVAudioParser::~TWAVAudioParser() = default;

void TWAVAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    wav_ = std::make_unique<TWAVfile>();
    id3_ = std::make_unique<TId3v2TagFile>();
}

bool TWAVAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && wav_ != nullptr;
}

bool TWAVAudioParser::ReadTags()
{
    const bool result = TCustomAudioParser::ReadTags();
    TCachedFile &file = Source();
    if (wav_->ReadFrom(file) && wav_->Valid()) {
        // Rounded to the nearest second, ties to even.
        DurationInSeconds = RoundedInt(wav_->Duration());
        Frequency = int(wav_->SampleRate());
    }
    id3_->SetFile(file);
    if (!id3_->Valid())
        return result;
    TrackText = id3_->track();
    Track = LeadingNumber(TrackText);
    DiscText = id3_->disc();
    Disc = LeadingNumber(DiscText);
    // A negative disc number is stored as 0.
    if (Disc < 0)
        Disc = 0;
    Title = id3_->title();
    Artist = id3_->artist();
    Album = id3_->album();
    AlbumArtist = id3_->AlbumArtist();
    Year = id3_->year();
    Composer = id3_->composer();
    Comment = id3_->comment();
    URL = id3_->URL();
    Genre = DecodeGenreReference(id3_->Genre());
    ImagesCount = id3_->ImagesCount();
    for (const AList &picture : id3_->Pictures())
        ImageTypes.push_back(picture.PictureType);
    Lyrics = id3_->text();
    return result;
}

std::unique_ptr<QByteArray> TWAVAudioParser::ExtractImage(int index)
{
    // With two pictures, index 2 already answers null.
    if (!id3_ || index < 0 || index >= id3_->ImagesCount())
        return nullptr;
    return PictureToBitmap(id3_->Pictures()[size_t(index)].Data);
}
