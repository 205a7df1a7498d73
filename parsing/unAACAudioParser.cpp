/*
 * Copies what one TAAC reader finds into the common tag and audio fields, with Initialize creating
 * the reader before ReadTags hands it the base class's source.
 */
#include "parsing/unAACAudioParser.h"

#include "tags/AAC.h"
#include "util/unFilesUtils.h"
#include "util/unNumbers.h"

TAACAudioParser::TAACAudioParser(const QString &fileName)
    : TCustomAudioParser(fileName)
{
    // During construction a virtual call stops at this class, so the reader has to be created from
    // here; a call in the base constructor could not reach this override.
    Initialize();
}

TAACAudioParser::~TAACAudioParser() = default;

void TAACAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    reader_ = std::make_unique<TAAC>();
}

bool TAACAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && reader_;
}

bool TAACAudioParser::ReadTags()
{
    const bool result = TCustomAudioParser::ReadTags();
    reader_->SetFile(Source());
    // Without a valid result the fields stay as the base call left them, and the answer is the
    // base class's either way.
    if (!reader_->Valid())
        return result;
    Title = reader_->Title();
    Genre = reader_->Genre();
    Artist = reader_->Artist();
    Album = reader_->Album();
    AlbumArtist = reader_->AlbumArtist();
    Bitrate = reader_->Bitrate();
    Frequency = reader_->Frequency();
    Year = reader_->Year();
    Comment = reader_->Comment();
    Composer = reader_->Composer();
    ChannelMode = reader_->ChannelMode();
    URL = reader_->URL();
    Track = reader_->Track();
    DurationInSeconds = SaturatedInt(reader_->DurationInSeconds());
    Lyrics = reader_->Lyrics();
    return result;
}
