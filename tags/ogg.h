#pragma once
// Ogg Vorbis: the identification and comment headers, sixteen comment fields
// mapped to tag fields (tags/VorbisFields), and the writer that lays out a new comment header.
// The comment is kept whole (vendor and every entry in order) and a save
// changes only the entries of the fields set since the read; when the new header no longer fits
// the old page layout, the header pages are laid out anew and the later pages
// renumbered. Every save is a full rewrite through a temporary file in the
// file's folder and an atomic rename.
#include "tags/FlacPicture.h"
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"
#include "tags/VorbisComment.h"
#include "tags/VorbisFields.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TCachedFile;

struct TOggVorbis : TVorbisFields {
    uint8_t GenreID = 12;
    uint32_t Size = 0; // bytes of comment data read, through the framing byte
};

class TOgg : public TVorbisFieldProperties<TOgg> {
public:
    TOgg() = default;

    QString FileName() const { return fileName_; }
    // Stores the name, reads the file, then fires onFileNameChange.
    void SetFileName(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); FileName becomes its name.
    void SetFile(TCachedFile &file);
    bool ReadTag();
    bool ReadTag(TCachedFile &file);
    // Writes the comment header into FileName with the fields changed since
    // the read. False (and Error set) when the file was left unchanged.
    bool SaveTag();

    bool Valid() const { return valid_; }
    QString Error() const { return error_; }
    int64_t FileLength() const { return fileLength_; }
    int frequency() const;
    int BitrateNominal() const;
    int Channels() const { return channels_; }
    QString ChannelMode() const;
    int DurationInSeconds() const;
    QString Duration() const;
    uint64_t SampleCount() const { return sampleCount_; }
    QByteArray Vendor() const { return comment_.Vendor; }
    // The comment as read (and as the last save wrote it).
    const TVorbisComment &Comment() const { return comment_; }

    const TOggVorbis &ogg() const { return tag_; }

    // The METADATA_BLOCK_PICTURE pictures of the comment, with the edits
    // made since the read.
    const std::vector<TFlacPicture> &Pictures() const { return pictures_; }
    // Picture edits for the next SaveTag: a new front cover of the bytes at
    // the index, or the picture at the index taken out. Every other entry
    // stays. False (and Error set) when the index or the bytes do not serve.
    bool AddPicture(int index, const QByteArray &data);
    bool DeletePicture(int index);

    uint8_t GenreID() const { return tag_.GenreID; }

    // Also takes GenreID anew from a changed text (in place of the plain
    // setter), so that the genre written is the one set last.
    void setGenre(const QString &v);
    void setGenreID(uint8_t id);

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

    // CRC-32 of Ogg pages: polynomial 0x04C11DB7, most significant bit
    // first, initial value 0, no final inversion.
    static uint32_t OggCrc(const char *data, size_t size, uint32_t crc = 0);

private:
    friend class TVorbisFieldProperties<TOgg>;

    void set(QString &field, const QString &value);
    // The comment with the fields changed since the read set in it.
    TVorbisComment EditedComment();
    static QByteArray BuildCommentPacket(const TVorbisComment &comment);

    QString fileName_;
    QString error_;
    bool valid_ = false;
    TOggVorbis tag_;
    TOggVorbis read_;  // the fields as the file holds them
    TVorbisComment comment_;
    std::vector<TFlacPicture> pictures_;
    int64_t fileLength_ = 0;
    int64_t leadingTagSize_ = 0;
    int channels_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t nominalBitrate_ = 0;
    uint64_t sampleCount_ = 0;
};

// Saves an item's edits into an Ogg Vorbis file.
TTagWriteResult SaveOggFromItem(const TTagWriteRequest &request);
