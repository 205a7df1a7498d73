#pragma once
// Ogg Vorbis: the identification and comment headers, fifteen comment fields
// mapped to tag fields, and the writer that lays out a new comment header.
// Comments that map to no field are kept; when the new header no longer fits
// the old page layout, the header pages are laid out anew and the later pages
// renumbered. Every save is a full rewrite through a temporary file in the
// file's folder and an atomic rename.
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TCachedFile;

struct TOggVorbis {
    QString track, title, artist, album, AlbumArtist, year, Genre, comment, lyrics, composer,
        OrigArtist, copyright, URL, EncodedBy, BPM;
    uint8_t GenreID = 12;
    uint32_t Size = 0; // bytes of comment data read, through the framing byte
};

class TOgg {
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
    // Writes the comment header into FileName. False (and Error set) when the
    // file was left unchanged.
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
    QByteArray Vendor() const { return vendor_; }
    // Comment entries read that map to no field, as stored ("KEY=value").
    const std::vector<QByteArray> &KeptComments() const { return kept_; }

    const TOggVorbis &ogg() const { return tag_; }

    QString track() const { return tag_.track; }
    QString title() const { return tag_.title; }
    QString artist() const { return tag_.artist; }
    QString album() const { return tag_.album; }
    QString AlbumArtist() const { return tag_.AlbumArtist; }
    QString year() const { return tag_.year; }
    QString Genre() const { return tag_.Genre; }
    QString comment() const { return tag_.comment; }
    QString lyrics() const { return tag_.lyrics; }
    QString composer() const { return tag_.composer; }
    QString OrigArtist() const { return tag_.OrigArtist; }
    QString copyright() const { return tag_.copyright; }
    QString URL() const { return tag_.URL; }
    QString EncodedBy() const { return tag_.EncodedBy; }
    QString BPM() const { return tag_.BPM; }
    uint8_t GenreID() const { return tag_.GenreID; }

    void setTrack(const QString &v) { set(tag_.track, v); }
    void setTitle(const QString &v) { set(tag_.title, v); }
    void setArtist(const QString &v) { set(tag_.artist, v); }
    void setAlbum(const QString &v) { set(tag_.album, v); }
    void setAlbumArtist(const QString &v) { set(tag_.AlbumArtist, v); }
    void setYear(const QString &v) { set(tag_.year, v); }
    void setGenre(const QString &v);
    void setComment(const QString &v) { set(tag_.comment, v); }
    void setLyrics(const QString &v) { set(tag_.lyrics, v); }
    void setComposer(const QString &v) { set(tag_.composer, v); }
    void setOrigArtist(const QString &v) { set(tag_.OrigArtist, v); }
    void setCopyright(const QString &v) { set(tag_.copyright, v); }
    void setURL(const QString &v) { set(tag_.URL, v); }
    void setEncodedBy(const QString &v) { set(tag_.EncodedBy, v); }
    void setBPM(const QString &v) { set(tag_.BPM, v); }
    void setGenreID(uint8_t id);

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

    // CRC-32 of Ogg pages: polynomial 0x04C11DB7, most significant bit
    // first, initial value 0, no final inversion.
    static uint32_t OggCrc(const char *data, size_t size, uint32_t crc = 0);

private:
    void set(QString &field, const QString &value);
    void StoreComment(const QByteArray &entry);
    QByteArray BuildCommentPacket();

    QString fileName_;
    QString error_;
    bool valid_ = false;
    TOggVorbis tag_;
    std::vector<QByteArray> kept_;
    QByteArray vendor_;
    int64_t fileLength_ = 0;
    int64_t leadingTagSize_ = 0;
    int channels_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t nominalBitrate_ = 0;
    uint64_t sampleCount_ = 0;
};

// Saves an item's edits into an Ogg Vorbis file.
TTagWriteResult SaveOggFromItem(const TTagWriteRequest &request);
