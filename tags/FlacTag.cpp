#include "tags/FlacTag.h"
#include "tags/CachedFile.h"
#include "util/unNumbers.h"

namespace {

// Which comment slot each tag string lives in.
struct FieldSlot {
    QString TVorbisTag::*field;
    int slot;
};

const FieldSlot kFieldSlots[] = {
    {&TVorbisTag::track, TFLACfile::Track},
    {&TVorbisTag::title, TFLACfile::Title},
    {&TVorbisTag::artist, TFLACfile::Artist},
    {&TVorbisTag::album, TFLACfile::Album},
    {&TVorbisTag::AlbumArtist, TFLACfile::Ensemble},
    {&TVorbisTag::year, TFLACfile::Date},
    {&TVorbisTag::Genre, TFLACfile::Genre},
    {&TVorbisTag::comment, TFLACfile::Comment},
    {&TVorbisTag::lyrics, TFLACfile::Lyrics},
    {&TVorbisTag::composer, TFLACfile::Composer},
    {&TVorbisTag::OrigArtist, TFLACfile::OriginalArtist},
    {&TVorbisTag::copyright, TFLACfile::Copyright},
    {&TVorbisTag::URL, TFLACfile::Link},
    {&TVorbisTag::EncodedBy, TFLACfile::EncodedBy},
    {&TVorbisTag::BPM, TFLACfile::Bpm},
    {&TVorbisTag::disc, TFLACfile::Disc},
    {&TVorbisTag::Encoder, TFLACfile::Encoder},
};

} // namespace

void TFlacTag::SetFileName(const QString &fileName)
{
    fileName_ = fileName;
    ReadFile();
    if (onFileNameChange)
        onFileNameChange(this);
}

void TFlacTag::SetFile(TCachedFile &file)
{
    fileName_ = file.FileName();
    ReadFile(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

void TFlacTag::ReadFile()
{
    TCachedFile file(fileName_);
    ReadFile(file);
}

void TFlacTag::ReadFile(TCachedFile &file)
{
    error_.clear();
    const uint8_t genreId = tag_.GenreID;
    tag_ = TVorbisTag();
    tag_.GenreID = genreId;
    fileLength_ = 0;
    sampleRate_ = channels_ = bitsPerSample_ = durationInSeconds_ = 0;
    samples_ = 0;

    valid_ = flac_.ReadFrom(file);
    if (!valid_)
        return;
    fileLength_ = flac_.FileSize();
    sampleRate_ = flac_.SampleRate();
    channels_ = flac_.Channels();
    bitsPerSample_ = flac_.BitsPerSample();
    samples_ = flac_.Samples();
    durationInSeconds_ = SaturatedInt(flac_.Duration());
    for (const FieldSlot &fs : kFieldSlots)
        tag_.*fs.field = flac_.SlotValue(fs.slot);
}

void TFlacTag::SaveTag()
{
    error_.clear();
    for (const FieldSlot &fs : kFieldSlots)
        flac_.SetSlotValue(fs.slot, tag_.*fs.field);
    if (!flac_.SaveTag(fileName_))
        error_ = QStringLiteral("Saving tags");
}

QString TFlacTag::ChannelMode() const
{
    switch (channels_) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("unknown");
    }
}

QString TFlacTag::Duration() const
{
    const int s = durationInSeconds_;
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

void TFlacTag::setOgg(const TVorbisTag &tag)
{
    tag_ = tag;
    if (tag_.GenreID > 147)
        tag_.GenreID = 12;
    changed();
}

void TFlacTag::setGenreID(uint8_t id)
{
    tag_.GenreID = id > 147 ? 12 : id;
    changed();
}

void TFlacTag::set(QString &field, const QString &value)
{
    field = value;
    changed();
}

void TFlacTag::changed()
{
    if (onChange)
        onChange(this);
}

TTagWriteResult SaveFlacFromItem(const TTagWriteRequest &request)
{
    TFlacTag tag;
    tag.SetFileName(request.FileName);
    if (!tag.Valid())
        return TTagWriteResult::Failure(QStringLiteral("Saving tags"));
    SetVorbisItemFields(tag, request);
    tag.SaveTag();
    if (!tag.Error().isEmpty())
        return TTagWriteResult::Failure(tag.Error());
    return {};
}
