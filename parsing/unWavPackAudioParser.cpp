/*
 * Fills the record from one reader object that Initialize creates anew and ReadTags points at the
 * source. An invalid file makes ReadTags return false before any property or tag field is taken
 * from the reader.
 */
#include "parsing/unWavPackAudioParser.h"

#include "parsing/unApeTagRecord.h"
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
    // The cast drops a fraction rather than rounding it: 61.9 would become 61.
    DurationInSeconds = int(reader_->Duration());
    Frequency = reader_->SampleRate();
    ChannelMode = reader_->ChannelMode();
    FillApeRecord(*this, *reader_);
    return true;
}
