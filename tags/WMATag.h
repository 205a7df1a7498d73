#pragma once
// WMA files (Advanced Systems Format): audio properties, text attributes and
// pictures of the ASF header, and a writer that writes the header back object
// by object as read, changing only the texts, attributes and pictures edited
// since the read, into a file beside the original that replaces it by rename.
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class TCachedFile;

class TWMATag {
public:
    // One embedded picture (a nested type: the ID3v2 unit has its own AList).
    struct AList {
        QString MIME;
        QString Description;
        uint8_t PictureType = 3;
        QByteArray Data;
        // Which picture of the file as read this is; -1 for one added since.
        int Origin = -1;
        int DataLength() const { return int(Data.size()); }
    };

    TWMATag();

    // Stores the name, reads the file and fires OnFileNameSet.
    void ReadFromFile(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); FileName becomes its name.
    void ReadFrom(TCachedFile &file);
    // Writes the tag record and the pictures into the file; false (with
    // Error set) when nothing was written.
    bool SaveTag();
    // Writes the data bytes of the picture to the file; 0 on success (and for
    // an index out of range, which writes nothing), else a non-zero code.
    int SavePictureToFile(int index, const QString &fileName);
    // Inserts the picture read from the image file at the index and saves.
    bool AddPicture(int index, const QString &imageFileName, const QString &description);
    // Removes the picture and saves; 0 on success, -1 on failure.
    int DeletePicture(int index);

    int PicturesCount() const { return int(Pictures.size()); }
    const std::vector<AList> &PictureList() const { return Pictures; }

    // File.
    QString FileName;
    int64_t FileSize = 0;
    int64_t HeaderSize = 0;

    // Audio values, set only for a valid file.
    int Channels = 0;
    QString ChannelText;
    int SampleRate = 0;
    double Duration = 0.0;
    QString DurationText;
    int Bitrate = 0;   // kbit/s
    bool Valid = false;

    // The tag record.
    QString Track;
    QString Title;
    QString Artist;
    QString Album;
    QString AlbumArtist;
    QString Year;
    QString Genre;
    QString Comment;
    QString Lyrics;
    QString Composer;
    QString OrigArtist;
    QString Copyright;
    QString URL;
    QString EncodedBy;
    QString BPM;
    QString PartOfSet;
    int GenreID = 12;

    // Picture edits without saving, for a save that gathers several changes
    // into one rewrite; false (with Error) for a bad index or a picture too
    // big for the format. The MIME type is guessed from the bytes.
    bool InsertPictureData(int index, const QByteArray &data);
    bool RemovePicture(int index);

    QString Error;
    TNotifyEvent OnFileNameSet;
    TErrorEvent OnError;

    // One attribute of the Extended Content Description Object as read.
    struct TAttribute {
        QString Name;
        uint16_t Type = 0;
        QByteArray Value;
        int Picture = -1;   // a "WM/Picture" attribute: its picture's Origin
        bool Id3 = false;   // the "ID3" attribute whose frames were parsed
        // A record of a Metadata or Metadata Library Object (in the Header
        // Extension Object), where further values of a name, pictures too big
        // for an attribute and values for one stream or language stand.
        uint16_t Language = 0;
        uint16_t Stream = 0;
    };

private:
    // One frame of the "ID3" attribute; Picture is the Origin of an APIC
    // frame read as a picture, -1 for any other frame.
    struct TId3Frame {
        QByteArray Bytes;
        int Picture = -1;
    };
    // The tag record's texts, in one order, for comparing with what was read.
    std::vector<QString *> RecordTexts();

    void Reset();
    void Load(TCachedFile &file);
    bool ParseHeader(const QByteArray &header);
    void ParseContentDescription(const QByteArray &body);
    void ParseExtendedContent(const QByteArray &body);
    void ParseStreamProperties(const QByteArray &object);
    void ReadId3Pictures(const QByteArray &value);
    bool ReadWmPicture(const QByteArray &value);
    void MapAttribute(const QString &upperName, const QString &value);
    void ComputeAudioValues();
    bool BuildHeader(int64_t dataSize, QByteArray &out);
    bool BuildContentDescription(QByteArray &object);
    using TRecordLists = std::vector<std::vector<TAttribute> *>;
    bool ApplyFieldEdits(std::vector<TAttribute> &attributes, const TRecordLists &records);
    bool ApplyPictureEdits(std::vector<TAttribute> &attributes, const TRecordLists &records);
    void ParseHeaderExtension(const QByteArray &object);
    void ParseMetadataRecords(const QByteArray &object, std::vector<TAttribute> &records);
    void MapRecord(TAttribute &record);
    QByteArray BuildHeaderExtension(const std::vector<TAttribute> &metadata,
                                    const std::vector<TAttribute> &library) const;
    bool PicturePresent(int origin) const;
    void Fail(const QString &message);

    bool HeaderRead_ = false;       // the last read found a complete ASF header
    QByteArray Reserved_;           // the two reserved bytes of the Header Object
    std::vector<QByteArray> Objects_;  // every header object, whole, in file order
    int FilePropertiesAt_ = -1;     // their indexes in Objects_; -1 for none
    int ContentDescriptionAt_ = -1;
    int ExtendedContentAt_ = -1;
    // The Header Extension Object: its sub-objects whole, and the records of
    // its Metadata Object and Metadata Library Object (index -1: none).
    int HeaderExtensionAt_ = -1;
    std::vector<QByteArray> ExtensionObjects_;
    int MetadataAt_ = -1;
    int MetadataLibraryAt_ = -1;
    std::vector<TAttribute> Metadata_;
    std::vector<TAttribute> MetadataLibrary_;
    QByteArray FileProperties_;     // whole object
    QByteArray AudioStream_;        // the last audio stream's object
    // The five texts of the Content Description as stored (title, author,
    // copyright, description, rating), so unchanged ones go back as they were.
    QByteArray ContentTexts_[5];
    std::vector<TAttribute> Attributes_;
    // The tag record as read; a save changes what differs from it.
    std::vector<QString> ReadRecord_;
    // The first "ID3" attribute, when it could be parsed: its index among
    // the attributes, its header and its frames.
    int Id3At_ = -1;
    QByteArray Id3Header_;
    std::vector<TId3Frame> Id3Frames_;
    int ReadPictures_ = 0;
    std::vector<AList> Pictures;
};

// The item model's write of a WMA file.
TTagWriteResult SaveWmaFromItem(const TTagWriteRequest &request);
