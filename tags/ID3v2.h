#pragma once
// ID3v2 tags: reading versions 2.2, 2.3 and 2.4 from the start of an MP3 file
// or from the "id3 " chunk of a WAV file or the "ID3 " chunk of an AIFF file, and writing them back: a 2.4 tag as
// 2.4, everything else (2.2, 2.3, a new tag) as 2.3.
//
// Sixteen text fields and the pictures are mapped to properties. A save
// rewrites only the frames of edited fields; every other frame is written
// back byte for byte (2.3, 2.4) or under its 2.3 name (2.2), so a save never
// loses data this class does not understand.
#include "tags/TagEvents.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TCachedFile;

// Text encoding used when writing frames.
enum TCodeType { ctAnsi = 0, ctUTF16WithBOM = 1 };

// One embedded picture ("APIC").
struct AList {
    QString MimeType;
    QByteArray Description;   // 8-bit text (system ANSI code page)
    uint8_t PictureType = 3;  // 3: front cover
    QByteArray Data;
    uint32_t DataSize() const { return uint32_t(Data.size()); }

    // The whole frame (header and body, in the form of the tag written) this
    // picture was read from; written back unchanged while the picture is
    // kept. Empty for new pictures and for pictures of a 2.2 tag.
    QByteArray OriginalFrame;
};

// The whole tag as one record.
struct TTag2 {
    QString track, title, artist, album, AlbumArtist, year, Genre, comment, text, composer,
        OrigArtist, copyright, URL, EncodedBy, disc, bpm;
    uint8_t GenreID = 12;
    uint8_t VersionLow = 0;
    uint8_t VersionHigh = 0;
    uint8_t Flags = 0;
    uint32_t TagSize = 0;
    int32_t ImagesCount = 0;
};

class TId3v2TagFile {
public:
    // Messages meant for the user (a failed rewrite and the like); the program
    // shows them in a dialog, the command-line tool prints them.
    using TReportEvent = std::function<void(const QString &message)>;

    TId3v2TagFile();
    ~TId3v2TagFile();
    TId3v2TagFile(const TId3v2TagFile &) = delete;
    TId3v2TagFile &operator=(const TId3v2TagFile &) = delete;

    // Setting the file name reads the file.
    QString FileName() const { return fileName_; }
    void SetFileName(const QString &fileName);
    // The same for a file opened by the caller and shared with other readers.
    void SetFile(TCachedFile &file);

    bool ReadTag();
    // Writes all fields and pictures, then reads the file again. True on
    // success; otherwise Error() says why and the file is unchanged.
    bool SaveTag();
    bool RemoveTag();

    // Inserts the picture file before position index (0..ImagesCount) and saves.
    bool AddPicture(int index, const QString &pictureFileName, const QByteArray &description = QByteArray());
    // The same for picture bytes already in memory; the MIME type is guessed
    // from the bytes when empty.
    bool AddPictureData(int index, const QByteArray &data, const QString &mimeType = QString(),
                        const QByteArray &description = QByteArray());
    // Removes the picture and saves; 0, or -1 for a bad index.
    int DeletePicture(int index);
    // The same two edits without saving, for a save that gathers several
    // changes into one rewrite; false (with Error) for a bad index.
    bool InsertPicture(int index, const QByteArray &data, const QString &mimeType = QString(),
                       const QByteArray &description = QByteArray());
    bool RemovePicture(int index);
    // Makes the next save of an MP3 file also replace the file's end: the
    // bytes from keepUntil on give way to tail (an ID3v1/Lyrics3 block), so
    // both tags change in one rewrite.
    void SetTail(int64_t keepUntil, const QByteArray &tail);
    // Writes the picture's bytes into the file (created or emptied).
    bool SavePictureToFile(int index, const QString &fileName);
    static bool CanWriteFile(const QString &fileName);

    // Fields.
    QString text() const { return tag_.text; }
    QString track() const { return tag_.track; }
    QString title() const { return tag_.title; }
    QString AlbumArtist() const { return tag_.AlbumArtist; }
    QString artist() const { return tag_.artist; }
    QString album() const { return tag_.album; }
    QString year() const { return tag_.year; }
    QString disc() const { return tag_.disc; }
    QString Genre() const { return tag_.Genre; }
    QString composer() const { return tag_.composer; }
    QString OrigArtist() const { return tag_.OrigArtist; }
    QString copyright() const { return tag_.copyright; }
    QString URL() const { return tag_.URL; }
    QString EncodedBy() const { return tag_.EncodedBy; }
    QString bpm() const { return tag_.bpm; }
    QString comment() const { return tag_.comment; }

    void setText(const QString &v) { setField(tag_.text, v); }
    void setTrack(const QString &v) { setField(tag_.track, v); }
    // The track number with the total the stored text carries ("3/12" and 4
    // give "4/12"); 0 or less clears the track.
    void setTrackNumber(int number);
    // The same for the disc ("1/2" and 2 give "2/2").
    void setDiscNumber(int number);
    void setTitle(const QString &v) { setField(tag_.title, v); }
    void setAlbumArtist(const QString &v) { setField(tag_.AlbumArtist, v); }
    void setArtist(const QString &v) { setField(tag_.artist, v); }
    void setAlbum(const QString &v) { setField(tag_.album, v); }
    void setYear(const QString &v) { setField(tag_.year, v); }
    void setDisc(const QString &v) { setField(tag_.disc, v); }
    void setGenre(const QString &v);
    void setComposer(const QString &v) { setField(tag_.composer, v); }
    void setOrigArtist(const QString &v) { setField(tag_.OrigArtist, v); }
    void setCopyright(const QString &v) { setField(tag_.copyright, v); }
    void setURL(const QString &v) { setField(tag_.URL, v); }
    void setEncodedBy(const QString &v) { setField(tag_.EncodedBy, v); }
    void setBpm(const QString &v) { setField(tag_.bpm, v); }
    void setComment(const QString &v) { setField(tag_.comment, v); }

    uint8_t GenreID() const { return tag_.GenreID; }
    void setGenreID(uint8_t id);

    TTag2 TagRecord() const;
    void setTagRecord(const TTag2 &record);

    uint8_t VersionHigh() const { return tag_.VersionHigh; }
    uint8_t VersionLow() const { return tag_.VersionLow; }
    uint8_t Flags() const { return tag_.Flags; }
    uint32_t TagSize() const { return tag_.TagSize; }
    int ImagesCount() const { return int(pictures_.size()); }
    const std::vector<AList> &Pictures() const { return pictures_; }

    TCodeType EncodeType = ctAnsi;
    // The version (3 or 4) a save writes when the file has no tag; a tag
    // read from the file keeps its own.
    uint8_t NewTagVersion = 3;
    // Language of a new "USLT" or "COMM" frame; an edited frame keeps its own.
    QString LyricsLanguage = QStringLiteral("eng");
    QString CurrentEncoding() const;
    // The file that keeps the tag in a chunk: WAV ("id3 ") and AIFF ("ID3 ").
    enum class Container { None, Riff, Aiff };
    // For a WAV or AIFF file: where the tag chunk's data begins (file size + 8
    // when it has none); 0 for other files.
    int64_t ChunkOffset() const { return chunkOffset_; }

    bool Valid() const { return valid_; }
    QString Error() const { return error_; }

    // Ids of frames of the tag read that a save cannot carry over (2.2
    // frames without a 2.3 counterpart). Empty for 2.3 and 2.4 tags.
    QStringList DroppedFrames() const;

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;
    TReportEvent onReport;

    // A frame as read: 2.3 id, flags and body for reading its content, and
    // the bytes it is written back as while its field is not edited.
    struct Frame {
        QByteArray id;
        uint8_t flags[2] = {0, 0};
        QByteArray body;
        QByteArray written;    // header and body in the version the save writes
        bool readable = true;  // false: a 2.4 frame 2.3 cannot express; kept, not read
        bool picture = false;  // read into the picture list; written from there
    };

private:
    void setField(QString &field, const QString &value);
    void clearFields();
    void fail(const QString &message);
    void applyGenreRules();
    bool readTag(TCachedFile &file);
    bool readTagData(TCachedFile &file, int64_t fileSize);
    void walkFrames(const QByteArray &data, int start);
    void decodeFrame(const QByteArray &id, const QByteArray &body, int frameIndex);
    void noteEncoding(uint8_t encoding);
    QString *fieldOfFrame(const QByteArray &id23);

    // The version a save writes: a 2.4 tag stays 2.4, a 2.2 or 2.3 tag
    // becomes 2.3, a new tag gets NewTagVersion.
    uint8_t writeVersion() const;
    QByteArray newFrame(size_t slot, const Frame *replaced) const;
    QByteArray pictureFrames() const;
    bool fieldChanged(size_t slot) const;
    QByteArray buildFrames() const;
    bool rewriteMp3(const QByteArray &tag, int64_t audioStart);
    bool rewriteChunk(const QByteArray *chunkBody);
    bool removeTagBytes();
    bool addPicture(int index, AList picture);

    QString fileName_;
    TTag2 tag_;
    TTag2 readValues_;           // fields as read, to tell edited ones apart
    std::vector<AList> pictures_;
    std::vector<Frame> frames_;  // every frame read, in order, as 2.3
    // Index into frames_ of the frame each mapped field came from (-1: none).
    std::vector<int> sourceFrame_;
    QStringList dropped_;
    int64_t chunkOffset_ = 0;
    Container container_ = Container::None;
    int64_t audioStart_ = 0;     // first byte after the tag (and its footer)
    bool hasFooter_ = false;
    int encodingState_ = 0;
    bool valid_ = false;
    QString error_;
    bool hasTail_ = false;
    int64_t tailStart_ = 0;
    QByteArray tail_;
};

// Probes whether a file begins with an ID3v2 tag and how long it is.
class TID3v2 {
public:
    bool Read(const QString &fileName);
    bool Read(TCachedFile &file);
    bool TagExists() const { return exists_; }
    uint8_t VersionID() const { return version_; }
    // Whole tag with header and footer; 0 without a tag or when it would be
    // larger than the file.
    uint32_t Size() const { return size_; }

private:
    bool exists_ = false;
    uint8_t version_ = 0;
    uint32_t size_ = 0;
};

// Shared helpers for other readers of ID3v2 data.
namespace id3v2 {
// The 7-bit ("sync-safe") integer of four bytes; -1 when a byte has its top bit set.
int64_t SyncSafe(const uchar *p);
// Removes the 0x00 that follows every 0xFF (unsynchronisation).
QByteArray Resync(const QByteArray &data);
} // namespace id3v2
