/*
 * Presents a FLAC file's comment as a set of tag strings and saves changes back through the FLAC
 * reader it holds. Reading fills the strings and keeps a second copy as the baseline; saving
 * compares the two and touches only the fields that differ. Picture edits go straight to the
 * reader's list and reach the disk with the next SaveTag. SaveFlacFromItem runs the whole sequence
 * for one request: read, set fields, edit pictures, save.
 */
#include "tags/FlacTag.h"
#include "tags/CachedFile.h"
#include "util/unNumbers.h"

#include <vector>

namespace {

// The comment names behind each tag string.
struct FieldNames {
    QString TVorbisTag::*field;
    TVorbisNames names;
};

// Built once on first use. Reading and saving share this table, so a string is written under the
// same names it was looked up by.
const std::vector<FieldNames> &fieldNames()
{
    static const std::vector<FieldNames> table = [] {
        std::vector<FieldNames> t;
        for (const TVorbisFieldNames &f : kVorbisFieldNames)
            t.push_back({f.field, f.flac});
        t.push_back({&TVorbisTag::Encoder, kFlacEncoderNames});
        return t;
    }();
    return table;
}

} // namespace

void TFlacTag::SetFileName(const QString &fileName)
{
    fileName_ = fileName;
    ReadFile();
    // The callback runs even when the read failed, so a handler cannot assume a valid file.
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
    // The genre number survives a new read, while the strings are reset.
    const uint8_t genreId = tag_.GenreID;
    tag_ = TVorbisTag();
    tag_.GenreID = genreId;
    // Sets the baseline before the read can fail, so that an invalid file shows no field as
    // changed.
    read_ = tag_;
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
    for (const FieldNames &f : fieldNames())
        tag_.*f.field = flac_.Comment().FirstValue(f.names);
    read_ = tag_;
}

void TFlacTag::SaveTag()
{
    error_.clear();
    // Only the strings changed since the read touch the comment; every
    // other entry is written back as it was.
    const TVorbisComment asRead = flac_.Comment();
    for (const FieldNames &f : fieldNames())
        if (tag_.*f.field != read_.*f.field)
            flac_.Comment().Set(f.names, tag_.*f.field);
    if (!flac_.SaveTag(fileName_)) {
        // Puts the unedited comment back. As read_ is not updated either, another SaveTag finds
        // the same differences and applies them again.
        flac_.Comment() = asRead;
        error_ = QStringLiteral("Saving tags");
        return;
    }
    read_ = tag_;
}

bool TFlacTag::AddPicture(int index, const QByteArray &data)
{
    error_.clear();
    if (!flac_.InsertPicture(index, data)) {
        error_ = flac_.LastError();
        return false;
    }
    // Reports the change only once the picture is in the list; a rejected one triggers no
    // callback.
    changed();
    return true;
}

bool TFlacTag::DeletePicture(int index)
{
    error_.clear();
    if (!flac_.RemovePicture(index)) {
        error_ = flac_.LastError();
        return false;
    }
    changed();
    return true;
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
    // 3725 seconds gives 01:02:05.
    return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
}

void TFlacTag::setOgg(const TVorbisTag &tag)
{
    tag_ = tag;
    // Numbers 0 to 147 are kept; 148 to 255 become 12.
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
    // Nothing reaches the file before SaveTag below, so a failed picture step leaves it as it was.
    SetVorbisItemFields(tag, request);
    // The pending picture goes in front of the stored ones; the index of a
    // removal counts it.
    if (!request.NewPicture.isEmpty() && !tag.AddPicture(0, request.NewPicture))
        return TTagWriteResult::Failure(tag.Error());
    // With stored pictures A and B and a new one N, the list is N, A, B, and index 1 removes A.
    if (request.DeletePictureIndex >= 0 && !tag.DeletePicture(request.DeletePictureIndex))
        return TTagWriteResult::Failure(tag.Error());
    tag.SaveTag();
    // SaveTag returns nothing, so the error text is the only sign of failure.
    if (!tag.Error().isEmpty())
        return TTagWriteResult::Failure(tag.Error());
    return {};
}
