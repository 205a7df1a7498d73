#include "parsing/unWavPackAudioParser.h"

#include "tags/WavPack.h"

TWavPackAudioParser::TWavPackAudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    Initialize();
}

TWavPackAudioParser::~TWavPackAudioParser() = default;

void TWavPackAudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    reader_ = std::make_unique<TWavPack>();
}

bool TWavPackAudioParser::CanRead()
{
    return TCustomAudioParser::CanRead() && reader_;
}

bool TWavPackAudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    reader_->SetFile(Source());
    if (!reader_->Valid())
        return false;
    Bitrate = reader_->Bitrate();
    DurationInSeconds = int(reader_->Duration());
    Frequency = reader_->SampleRate();
    ChannelMode = reader_->ChannelMode();
    Track = reader_->Track();
    Disc = 0;
    Title = reader_->Title();
    Artist = reader_->Artist();
    Album = reader_->Album();
    Year = reader_->Year();
    Genre = reader_->Genre();
    Comment = reader_->Comment();
    Composer = reader_->Composer();
    URL = reader_->URL();
    Lyrics = reader_->Lyrics();
    return true;
}
