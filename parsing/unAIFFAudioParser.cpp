/*
 * Combines two readers over one source: aiff_ gives the audio properties, id3_ the text fields and
 * pictures. Initialize creates both, and ReadTags fills them independently, so a failure of the
 * first does not keep the tag from being read. ExtractImage relies on id3_ still holding the
 * pictures after that.
 */
#include "parsing/unAIFFAudioParser.h"

#include "tags/AIFFfile.h"
#include "tags/CachedFile.h"
#include "tags/ID3v2.h"
#include "util/unNumbers.h"

#include <algorithm>

TAIFFAudioParser::TAIFFAudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    Initialize();
}

TAIFFAudioParser::~TAIFFAudioParser() = default;

void TAIFFAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    aiff_ = std::make_unique<TAIFFfile>();
    id3_ = std::make_unique<TId3v2TagFile>();
}

bool TAIFFAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && aiff_ != nullptr;
}

bool TAIFFAudioParser::ReadTags()
{
    const bool result = TCustomAudioParser::ReadTags();
    TCachedFile &file = Source();
    if (aiff_->ReadFrom(file)) {
        // Whole seconds, as the WAV parser rounds them.
        DurationInSeconds = RoundedInt(aiff_->Duration());
        Frequency = RoundedInt(aiff_->SampleRate());
        Bitrate = aiff_->Bitrate();
        ChannelMode = aiff_->ChannelMode();
    }
    id3_->SetFile(file);
    if (!id3_->Valid())
        return result;
    TrackText = id3_->track();
    Track = LeadingNumber(TrackText);
    DiscText = id3_->disc();
    // A negative number becomes 0, the value for no disc; Track above gets no such floor.
    Disc = std::max(LeadingNumber(DiscText), 0);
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
    Lyrics = id3_->text();
    return result;
}

std::unique_ptr<QByteArray> TAIFFAudioParser::ExtractImage(int index)
{
    // The index counts from 0: with two pictures, 0 and 1 pass while 2 and -1 give null.
    if (!id3_ || index < 0 || index >= id3_->ImagesCount())
        return nullptr;
    // The conversion runs again on every call, since only the stored bytes are kept in the tag
    // object.
    return PictureToBitmap(id3_->Pictures()[size_t(index)].Data);
}
