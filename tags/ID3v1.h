#pragma once
// The 128-byte ID3v1 tag (versions 1.0 and 1.1) at the end of a file, with
// the Lyrics3 v2 block that may stand in front of it, and the ID3 genre list.
#include "tags/TagEvents.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class TCachedFile;

// Genre names of the ID3 genre numbers 0 to 147 (the ID3v1 list with the
// Winamp extensions). 12 is "Other"; 255 means no genre.
constexpr int Id3GenreCount = 148;
constexpr uint8_t Id3GenreOther = 12;
constexpr uint8_t Id3GenreNone = 255;
extern const char *const Id3GenreNames[Id3GenreCount];

// The name of a genre number; empty outside 0..147.
QString Id3GenreName(int id);
// An id above 147 that is not 255 becomes 12 ("Other").
uint8_t NormalizeId3GenreId(int id);
// The number of the genre named, case ignored; nullopt for a name not in the
// list.
std::optional<uint8_t> FindId3Genre(const QString &name);

// All fields of one ID3v1 tag. Texts are bytes in the system ANSI code page
// (platform::FromAnsi / ToAnsi convert them).
struct TTag {
    uint8_t track = 0;
    QByteArray Header;      // "TAG" once a tag was found or after a failed read
    QByteArray Title;
    QByteArray Artist;
    QByteArray Album;
    QByteArray Year;        // at most 4 bytes
    QByteArray Comment;     // at most 30 bytes
    uint8_t GenreID = Id3GenreOther;
    uint8_t VersionLow = 0; // 1 for ID3v1.1 (a track byte was present)
};

class TId3v1TagFile {
public:
    TId3v1TagFile();

    TId3v1TagFile(const TId3v1TagFile &) = delete;
    TId3v1TagFile &operator=(const TId3v1TagFile &) = delete;

    // Setting the file name reads the tag at once.
    const QString &Filename() const { return filename_; }
    void SetFilename(const QString &fileName);
    // The same for a file opened by the caller and shared with other readers.
    void SetFile(TCachedFile &file);

    const TTag &TagRecord() const { return tag_; }
    void SetTagRecord(const TTag &tag);

    uint8_t track() const { return tag_.track; }
    void SetTrack(uint8_t track);
    // Unlimited in memory; only the first 30 bytes fit into the tag, the
    // whole text goes into the Lyrics3 block.
    const QByteArray &Title() const { return tag_.Title; }
    void SetTitle(const QByteArray &value);
    const QByteArray &Artist() const { return tag_.Artist; }
    void SetArtist(const QByteArray &value);
    const QByteArray &Album() const { return tag_.Album; }
    void SetAlbum(const QByteArray &value);
    const QByteArray &Year() const { return tag_.Year; }
    void SetYear(const QByteArray &value);        // keeps the first 4 bytes
    const QByteArray &Comment() const { return tag_.Comment; }
    void SetComment(const QByteArray &value);     // keeps the first 30 bytes
    uint8_t GenreID() const { return tag_.GenreID; }
    void SetGenreID(int id);                      // normalised
    uint8_t VersionLow() const { return tag_.VersionLow; }

    bool UseLyrics3() const { return useLyrics3_; }
    void SetUseLyrics3(bool use) { useLyrics3_ = use; }
    const QByteArray &Lyrics() const { return lyrics_; }
    void SetLyrics(const QByteArray &value);

    // Whether the Lyrics3 block read holds a field of the id ("LYR", ...).
    bool HasLyrics3Field(const char *id) const;

    bool Valid() const { return valid_; }
    const QString &Error() const { return error_; }

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

    // Reads the tag of Filename (the setter calls it).
    void ReadTag();
    // Writes the tag into the file (Filename when the name is empty); answers
    // whether it succeeded, the message is in Error otherwise.
    bool SaveTag(const QString &fileName = QString());
    // The block that SaveTag would write at the file's end (Lyrics3 when in
    // use and it has something to carry, then the 128-byte tag) and where it
    // starts: the old ID3v1 and Lyrics3 blocks give way to it. For a save
    // that rewrites the file's other end at the same time. False when the
    // file cannot be read.
    bool BuildTail(const QString &fileName, int64_t &keepUntil, QByteArray &tail) const;
    void ResetFields();

    // The longest content of one Lyrics3 field (five decimal digits); longer
    // texts are cut to it when saving.
    static constexpr int MaxLyrics3FieldSize = 99999;

private:
    void changed();
    void readTag(TCachedFile &file);
    void readLyrics3(TCachedFile &file);
    QByteArray lyrics3Block() const;
    QByteArray lyrics3Block(bool withOtherFields) const;

    QString filename_;
    TTag tag_;
    QByteArray lyrics_;
    // The fields of the Lyrics3 block read, in order: a save keeps those it
    // does not write itself (IND, INF, AUT, ...).
    std::vector<std::pair<QByteArray, QByteArray>> lyrics3Fields_;
    bool useLyrics3_ = true;
    bool valid_ = false;
    QString error_;
};
