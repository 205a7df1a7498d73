#pragma once
// WMA files (Advanced Systems Format): audio properties, text attributes and
// pictures of the ASF header, and a writer that rebuilds the whole header into
// a temporary file beside the original and replaces the original by rename.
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
        // Read from a "WM/Picture" attribute; such pictures are written back as
        // one, so that other players keep finding them there.
        bool FromWmPicture = false;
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

    // A header object this class does not interpret, kept whole.
    struct TUnknowObj {
        int Ordinal = 0;
        QByteArray Bytes;   // GUID, 64-bit size, body
    };
    // An Extended Content Description attribute kept as read.
    struct TKeptAttribute {
        QString Name;
        uint16_t Type = 0;
        QByteArray Value;
    };

private:
    void Reset();
    bool ParseHeader(const QByteArray &header);
    void ParseContentDescription(const QByteArray &body);
    void ParseExtendedContent(const QByteArray &body);
    void ParseStreamProperties(const QByteArray &object);
    void ReadId3Pictures(const QByteArray &value);
    bool ReadWmPicture(const QByteArray &value);
    void MapAttribute(const QString &upperName, const QString &value);
    void ComputeAudioValues();
    bool BuildHeader(int64_t dataSize, QByteArray &out);
    void Fail(const QString &message);

    bool HeaderRead_ = false;       // the last read found a complete ASF header
    QByteArray Reserved_;           // the two reserved bytes of the Header Object
    std::vector<TUnknowObj> Unknown_;
    QByteArray FileProperties_;     // whole object
    std::vector<QByteArray> StreamProperties_;  // whole objects, in file order
    QByteArray AudioStream_;        // the last audio stream's object
    QString Rating_;
    std::vector<TKeptAttribute> KeptAttributes_;
    // The "ID3" attribute: its version and the frames other than APIC, kept
    // raw; Id3Usable_ is false when the attribute could not be parsed (it is
    // then kept whole among KeptAttributes_).
    uint8_t Id3Version_ = 3;
    QByteArray Id3OtherFrames_;
    bool Id3Usable_ = true;
    std::vector<AList> Pictures;
};

// The item model's write of a WMA file.
TTagWriteResult SaveWmaFromItem(const TTagWriteRequest &request);
