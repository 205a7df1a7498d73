#pragma once
// The FLAC tag object the rest of the program uses: stream properties and the
// seventeen tag strings of the Vorbis comment, read when FileName is set and
// written by SaveTag.
#include "tags/FLACfile.h"
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"

#include <QString>

#include <cstdint>
#include <functional>

class TCachedFile;

struct TVorbisTag {
    QString track, title, artist, album, AlbumArtist, year, Genre, comment, lyrics, composer,
        OrigArtist, copyright, URL, EncodedBy, BPM, disc, Encoder;
    uint8_t GenreID = 12;
};

class TFlacTag {
public:
    TFlacTag() = default;

    QString FileName() const { return fileName_; }
    // Stores the name, reads the file, then fires onFileNameChange.
    void SetFileName(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); FileName becomes its name.
    void SetFile(TCachedFile &file);
    // Writes the tag into FileName; Error says "Saving tags" when it fails.
    void SaveTag();

    bool Valid() const { return valid_; }
    QString Error() const { return error_; }
    int64_t FileLength() const { return fileLength_; }
    int frequency() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int BitsPerSample() const { return bitsPerSample_; }
    uint64_t Samples() const { return samples_; }
    QString ChannelMode() const;
    int DurationInSeconds() const { return durationInSeconds_; }
    QString Duration() const;
    int ImagesCount() const { return int(flac_.Pictures().size()); }
    // Why the last save of the underlying file failed, for logs.
    QString SaveFailure() const { return flac_.LastError(); }

    const TVorbisTag &ogg() const { return tag_; }
    void setOgg(const TVorbisTag &tag);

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
    QString disc() const { return tag_.disc; }
    QString Encoder() const { return tag_.Encoder; }
    uint8_t GenreID() const { return tag_.GenreID; }

    void setTrack(const QString &v) { set(tag_.track, v); }
    void setTitle(const QString &v) { set(tag_.title, v); }
    void setArtist(const QString &v) { set(tag_.artist, v); }
    void setAlbum(const QString &v) { set(tag_.album, v); }
    void setAlbumArtist(const QString &v) { set(tag_.AlbumArtist, v); }
    void setYear(const QString &v) { set(tag_.year, v); }
    void setGenre(const QString &v) { set(tag_.Genre, v); }
    void setComment(const QString &v) { set(tag_.comment, v); }
    void setLyrics(const QString &v) { set(tag_.lyrics, v); }
    void setComposer(const QString &v) { set(tag_.composer, v); }
    void setOrigArtist(const QString &v) { set(tag_.OrigArtist, v); }
    void setCopyright(const QString &v) { set(tag_.copyright, v); }
    void setURL(const QString &v) { set(tag_.URL, v); }
    void setEncodedBy(const QString &v) { set(tag_.EncodedBy, v); }
    void setBPM(const QString &v) { set(tag_.BPM, v); }
    void setDisc(const QString &v) { set(tag_.disc, v); }
    void setEncoder(const QString &v) { set(tag_.Encoder, v); }
    void setGenreID(uint8_t id);

    // The underlying metadata, for the slots and blocks no property shows.
    const TFLACfile &File() const { return flac_; }

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError; // never fired: a failed read leaves Valid false

private:
    void ReadFile();
    void ReadFile(TCachedFile &file);
    void set(QString &field, const QString &value);
    void changed();

    TFLACfile flac_;
    TVorbisTag tag_;
    QString fileName_;
    QString error_;
    bool valid_ = false;
    int64_t fileLength_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 0;
    uint64_t samples_ = 0;
    int durationInSeconds_ = 0;
};

// Saves an item's edits into a FLAC file.
TTagWriteResult SaveFlacFromItem(const TTagWriteRequest &request);
