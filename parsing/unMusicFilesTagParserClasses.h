#pragma once
// The common read-only view of a music file: one record of tag fields and
// audio properties, pictures as ready-to-show bitmap streams, and the
// factory that picks the parser class by file extension.
#include "util/unStringUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TCachedFile;

class TCustomAudioParser {
public:
    explicit TCustomAudioParser(const QString &fileName);
    virtual ~TCustomAudioParser();

    TCustomAudioParser(const TCustomAudioParser &) = delete;
    TCustomAudioParser &operator=(const TCustomAudioParser &) = delete;

    // Reads and normalises the record; answers (and stores in Valid) whether
    // a title was found.
    bool Load();
    // The same from bytes opened by the caller: a file, or bytes in memory
    // standing for the file named FileName.
    bool LoadFrom(TCachedFile &source);

    // The picture at the index as a BMP stream owned by the parser, or
    // nullptr. It stays valid until the parser is destroyed.
    const QByteArray *GetImages(int index);

    virtual int64_t GetAudioSize();

    QString CleanTitle() const;
    QString CleanArtist() const;
    QString CleanAlbum() const;
    QString CleanYear() const;
    QString CleanGenre() const;
    QString CleanURL() const;
    TUniqueStringList &CleanGenres();

    // The record.
    bool Valid = false;
    QString FileName;
    QString BaseName;
    int64_t FileSize = 0;
    int Bitrate = 0;
    int DurationInSeconds = 0;
    int Frequency = 0;
    QString ChannelMode;
    int Track = -1;
    QString TrackText;
    int Disc = 0;
    QString DiscText;
    QString Title;
    QString Artist;
    QString Album;
    QString AlbumArtist;
    QString Year;
    QString Comment;
    QString Composer;
    QString Genre;
    QString URL;
    int ImagesCount = 0;
    // The picture type of each picture in the ID3v2 numbering (3 front
    // cover, 4 back cover, ...), where the format stores one; shorter than
    // ImagesCount (or empty) for pictures without a type.
    std::vector<int> ImageTypes;
    TUniqueStringList Genres;
    QString Lyrics;

protected:
    // Resets the record. Subclasses call the base first, then create their
    // readers. Called from the constructor of this class and, by subclasses,
    // from their own constructors (a virtual call in the base constructor
    // would not reach them).
    virtual void Initialize();
    virtual bool CanRead();
    virtual bool ReadTags();
    // The bytes of the file while the record is read: every reader of the
    // format takes them from here, so a file is opened once.
    TCachedFile &Source();
    // A fresh BMP stream of the picture, or nullptr.
    virtual std::unique_ptr<QByteArray> ExtractImage(int index);

    // Re-encodes raw picture bytes (JPEG, PNG, ...) as a 32-bit BMP stream;
    // nullptr when they do not decode. Shared by the format subclasses.
    static std::unique_ptr<QByteArray> PictureToBitmap(const QByteArray &picture);

private:
    std::vector<std::unique_ptr<QByteArray>> ImageCache;
    TCachedFile *source_ = nullptr;
    // Opened by Source() when a reader asks outside Load.
    std::unique_ptr<TCachedFile> ownSource_;
};

class TAudioParserFabric {
public:
    TAudioParserFabric() = delete;
    static std::unique_ptr<TCustomAudioParser> CreateParser(const QString &fileName);
    static std::unique_ptr<TCustomAudioParser> CreateAndLoad(const QString &fileName);
    // A format parser (not the base class) reads files of this name.
    static bool HasFormatParser(const QString &fileName);
};

// Helpers shared by the format parsers.
QString CollapseSpaces(const QString &text);
QString SplitGenres(const QString &text, TUniqueStringList *list);
bool IsAllDigits(const QString &text);
QString DecodeGenreReference(const QString &text);
int LeadingNumber(const QString &text);
// The number when the whole text is one, else 0 ("3/12" gives 0).
int WholeNumber(const QString &text);
QString LeadingDigits(const QString &text);
