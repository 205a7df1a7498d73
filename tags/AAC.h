#pragma once
// Raw AAC files (ADIF or ADTS): audio properties from the stream header and
// the ID3v1 tag at the end, which is also written back.
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"

#include <QString>

#include <cstdint>

class TCachedFile;

class TAAC {
public:
    TAAC();

    TAAC(const TAAC &) = delete;
    TAAC &operator=(const TAAC &) = delete;

    // Setting the file name reads the file at once.
    const QString &Filename() const { return filename_; }
    void SetFilename(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); Filename becomes its name.
    void SetFile(TCachedFile &file);

    // The last read ran without an error.
    bool Valid() const { return valid_; }
    int64_t FileLength() const { return fileLength_; }
    // Bytes of the leading ID3v2 tag, 0 when none; the stream begins there.
    int64_t id3v2() const { return id3v2_; }
    // "MPEG-4 AAC LC" and the like.
    QString AACVersion() const;
    QString ChannelMode() const;
    int Channels() const { return channels_; }
    int Frequency() const { return frequency_; }
    int Bitrate() const { return bitrateKbps_; }
    // ADTS frames counted by the walk over the stream's start.
    int frames() const { return frames_; }
    double DurationInSeconds() const { return duration_; }
    QString Duration() const;
    enum class THeader { Unknown, ADIF, ADTS };
    THeader HeaderType() const { return header_; }

    // Tag fields. Only title, artist, album, year, comment, track and genre
    // have a place in the ID3v1 tag; the others are kept in memory only.
    QString Title() const { return title_; }
    QString Artist() const { return artist_; }
    QString Album() const { return album_; }
    QString Year() const { return year_; }
    QString Comment() const { return comment_; }
    QString Genre() const { return genre_; }
    QString AlbumArtist() const { return albumArtist_; }
    QString Copyright() const { return copyright_; }
    QString Composer() const { return composer_; }
    QString OrigArtist() const { return origArtist_; }
    QString URL() const { return url_; }
    QString EncodedBy() const { return encodedBy_; }
    QString Lyrics() const { return lyrics_; }
    QString BPM() const { return bpm_; }
    void SetTitle(const QString &v) { setText(title_, v); }
    void SetArtist(const QString &v) { setText(artist_, v); }
    void SetAlbum(const QString &v) { setText(album_, v); }
    void SetYear(const QString &v) { setText(year_, v); }
    void SetComment(const QString &v) { setText(comment_, v); }
    void SetGenre(const QString &v) { setText(genre_, v); }
    void SetAlbumArtist(const QString &v) { setText(albumArtist_, v); }
    void SetCopyright(const QString &v) { setText(copyright_, v); }
    void SetComposer(const QString &v) { setText(composer_, v); }
    void SetOrigArtist(const QString &v) { setText(origArtist_, v); }
    void SetURL(const QString &v) { setText(url_, v); }
    void SetEncodedBy(const QString &v) { setText(encodedBy_, v); }
    void SetLyrics(const QString &v) { setText(lyrics_, v); }
    void SetBPM(const QString &v) { setText(bpm_, v); }
    uint8_t Track() const { return track_; }
    void SetTrack(int track);
    // ID3v1 genre id; default 12, a value above 147 stores 12.
    uint8_t GenreID() const { return genreId_; }
    void SetGenreID(int id);

    const QString &error() const { return error_; }

    // Empties the tag texts, Track 0, GenreID 12.
    void ClearTag();
    // Writes the ID3v1 tag into the file named by Filename; answers false
    // with the reason in error() when that failed.
    bool SaveTag();

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

private:
    void setText(QString &field, const QString &value);
    void readFile(TCachedFile &file);
    void readId3v1(TCachedFile &file);
    void readAdif(const QByteArray &header);
    void walkAdts(TCachedFile &file);
    QByteArray buildId3v1() const;
    void fail(const QString &message);

    QString filename_;
    bool valid_ = false;
    int64_t fileLength_ = 0;
    int64_t id3v2_ = 0;
    int id3v1Size_ = 0;
    THeader header_ = THeader::Unknown;
    int mpegVersion_ = 0;   // 0 unknown, 1 MPEG-2, 2 MPEG-4
    int profile_ = 0;       // 0 unknown, 1 Main, 2 LC, 3 SSR, 4 LTP
    int channels_ = 0;
    int frequency_ = 0;
    int64_t bitrate_ = 0;   // bit/s
    int bitrateKbps_ = 0;
    int frames_ = 0;
    double duration_ = 0;

    QString title_, artist_, album_, year_, comment_, genre_, albumArtist_, copyright_,
        composer_, origArtist_, url_, encodedBy_, lyrics_, bpm_;
    uint8_t track_ = 0;
    uint8_t genreId_ = 12;
    // The genre byte as it stands in the file (255 for none), written back
    // unless the genre was changed.
    uint8_t genreByte_ = 255;
    QString error_;
};

// Writes the item model's edits into a raw AAC file.
TTagWriteResult SaveAacFromItem(const TTagWriteRequest &request);
