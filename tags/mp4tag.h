#pragma once
// Tags, audio properties and cover pictures of MP4-family files, through the
// MP4 tag operations (tags/Mp4TagLibrary.h). Each property calls its
// operation; failures leave a message in Error. Each object has its own
// session, so objects on different files never disturb each other.
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TMp4Session;
class TCachedFile;

class TMp4Tag {
public:
    TMp4Tag();
    ~TMp4Tag();
    TMp4Tag(const TMp4Tag &) = delete;
    TMp4Tag &operator=(const TMp4Tag &) = delete;

    QString Error;       // text of the last failure; empty after a success
    bool Valid = false;  // result of the last file read
    int32_t GenreID = 0; // stored only

    QString FileName();
    // Reads the file's metadata; Valid tells whether that worked.
    void SetFileName(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory).
    void SetFile(TCachedFile &file);

    QString Track();
    void SetTrack(const QString &value);
    QString Title();
    void SetTitle(const QString &value);
    QString Artist();
    void SetArtist(const QString &value);
    QString Album();
    void SetAlbum(const QString &value);
    QString AlbumArtist();
    void SetAlbumArtist(const QString &value);
    QString Year();
    void SetYear(const QString &value);
    QString Comment();
    void SetComment(const QString &value);
    QString Lyrics();
    void SetLyrics(const QString &value);
    QString Composer();
    void SetComposer(const QString &value);
    QString OrigArtist();
    void SetOrigArtist(const QString &value);
    QString Copyright();
    void SetCopyright(const QString &value);
    QString URL();
    void SetURL(const QString &value);
    QString EncodedBy();
    void SetEncodedBy(const QString &value);
    QString Genre();
    void SetGenre(const QString &value);
    QString Disk();
    void SetDisk(const QString &value);

    QString Codec();
    QString Encoder();
    QString ChannelMode();
    int FileLength();
    int Frequency();
    int Bitrate();
    double DurationInSeconds();
    int BPM();
    void SetBPM(int value);
    int ImagesCount();

    bool SaveTag();
    bool SavePictureToFile(int index, const QString &fileName);
    bool DeletePicture(int index);
    QString GetMIME(int index);
    // Adds the picture of the image file at the index; a picture of unknown
    // type ("application/octet-stream") is replaced by it.
    bool AddPicture(int index, const QString &fileName);
    // The same for picture bytes in memory.
    bool AddPictureData(int index, const QByteArray &data);
    // The stored bytes of the picture; empty for an index out of range.
    QByteArray PictureData(int index);

private:
    using GetText = int (*)(TMp4Session *, char *, int);
    using SetText = int (*)(TMp4Session *, const char *);
    using GetInt = int (*)(TMp4Session *);

    bool Bound(const void *operation);
    QString ReadText(GetText operation);
    void WriteText(SetText operation, const QString &value, const char *failure);
    int ReadInt(GetInt operation, const char *failure);

    TMp4Session *Session_ = nullptr;
    void (*FreeSession_)(TMp4Session *) = nullptr;
};

// The item model's write of an MP4-family file.
TTagWriteResult SaveMp4FromItem(const TTagWriteRequest &request);
