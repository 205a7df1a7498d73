#pragma once
// The APE tag (APEv1 and APEv2) at the end of a file, shared by Monkey's
// Audio and Musepack, and the Monkey's Audio file header.
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <cstdint>
#include <vector>

class QFile;
class TCachedFile;

// One item of an APE tag as it stands in the file.
struct TApeItem {
    QByteArray Key;
    uint32_t Flags = 0;
    QByteArray Value;
};

// The sixteen item keys the tag classes read into fields, in writing order.
enum class TApeField : int {
    Title, Artist, Album, Track, Year, Genre, Comment, Copyright, Composer,
    OrigArtist, URL, EncodedBy, Lyrics, BPM, AlbumArtist, Disc
};
constexpr int ApeFieldCount = 16;
// The item key a new item of the field gets ("Title", ..., "Album Artist",
// "Disc"). "ALBUMARTIST" is read as the album artist too.
const char *ApeFieldKey(TApeField field);

// What the last read found in the footer of the APE tag.
struct TApeTagInfo {
    QByteArray ID;          // "APETAGEX" when a tag was found
    uint32_t Version = 0;
    uint32_t Size = 0;      // items and footer, without a header
    uint32_t Count = 0;
    uint32_t Flags = 0;
    QByteArray Reserved;
    int Id3v1Size = 0;      // 128 when an ID3v1 tag follows the APE tag
    int64_t FileSize = 0;
    std::array<QString, ApeFieldCount> Fields;
};

// Where the tags at the end of a file stand: an ID3v1 tag (128 or 0 bytes)
// and the 32 bytes before it, where an APE footer would be.
struct TApeTagLocation {
    int id3v1Size = 0;
    int64_t end = 0;                    // file size less the ID3v1 tag
    int64_t footerPos = 0;
    std::optional<QByteArray> footer;   // nullopt when the file is too short
};
TApeTagLocation LocateApeTags(QFile &file);
TApeTagLocation LocateApeTags(TCachedFile &file);

// Bytes of an ID3v2 tag at the start of the file (10-byte header with a
// 7-bit size, plus 10), or 0 when there is none.
int64_t LeadingId3v2Size(QFile &file);
int64_t LeadingId3v2Size(TCachedFile &file);

// The APE tag block at the end of a file: the sixteen known items as fields,
// every other item (text or binary, such as cover art) kept as it is, and
// an ID3v1 tag behind it read as a fallback. Saving writes an APEv2 tag in
// place of the old APE and ID3v1 tags, through a temporary file that
// replaces the original.
class TApeTagBlock {
public:
    TApeTagBlock();
    virtual ~TApeTagBlock() = default;

    TApeTagBlock(const TApeTagBlock &) = delete;
    TApeTagBlock &operator=(const TApeTagBlock &) = delete;

    // Setting the file name reads the file at once.
    const QString &Filename() const { return filename_; }
    void SetFilename(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); Filename becomes its name.
    void SetFile(TCachedFile &file);
    // Reads the file named by Filename.
    void ReadTag();
    // Reads the tags (and, in the format classes, the stream header).
    virtual void ReadFrom(TCachedFile &file);

    // Tag fields. Setters trim leading and trailing blanks and control
    // characters and fire onChange.
    QString Field(TApeField field) const { return fields_[size_t(field)]; }
    void SetField(TApeField field, const QString &value);

    QString Title() const { return Field(TApeField::Title); }
    QString Artist() const { return Field(TApeField::Artist); }
    QString Album() const { return Field(TApeField::Album); }
    QString AlbumArtist() const { return Field(TApeField::AlbumArtist); }
    QString Year() const { return Field(TApeField::Year); }
    QString Genre() const { return Field(TApeField::Genre); }
    QString Comment() const { return Field(TApeField::Comment); }
    QString Copyright() const { return Field(TApeField::Copyright); }
    QString Composer() const { return Field(TApeField::Composer); }
    QString OrigArtist() const { return Field(TApeField::OrigArtist); }
    QString URL() const { return Field(TApeField::URL); }
    QString EncodedBy() const { return Field(TApeField::EncodedBy); }
    QString Lyrics() const { return Field(TApeField::Lyrics); }
    QString BPM() const { return Field(TApeField::BPM); }
    QString Disc() const { return Field(TApeField::Disc); }
    void SetTitle(const QString &v) { SetField(TApeField::Title, v); }
    void SetArtist(const QString &v) { SetField(TApeField::Artist, v); }
    void SetAlbum(const QString &v) { SetField(TApeField::Album, v); }
    void SetAlbumArtist(const QString &v) { SetField(TApeField::AlbumArtist, v); }
    void SetYear(const QString &v) { SetField(TApeField::Year, v); }
    void SetGenre(const QString &v) { SetField(TApeField::Genre, v); }
    void SetComment(const QString &v) { SetField(TApeField::Comment, v); }
    void SetCopyright(const QString &v) { SetField(TApeField::Copyright, v); }
    void SetComposer(const QString &v) { SetField(TApeField::Composer, v); }
    void SetOrigArtist(const QString &v) { SetField(TApeField::OrigArtist, v); }
    void SetURL(const QString &v) { SetField(TApeField::URL, v); }
    void SetEncodedBy(const QString &v) { SetField(TApeField::EncodedBy, v); }
    void SetLyrics(const QString &v) { SetField(TApeField::Lyrics, v); }
    void SetBPM(const QString &v) { SetField(TApeField::BPM, v); }

    // Track number; 0 means none.
    int Track() const { return track_; }
    void SetTrack(int track);
    // Disc number ("1/2" gives 1); 0 means none. A new number keeps the
    // stored total, as the track does.
    int DiscNumber() const;
    void SetDisc(int disc);
    // Index into Id3GenreNames; a value above 147 stores 12.
    uint8_t GenreID() const { return genreId_; }
    void SetGenreID(int id);

    bool ValidTag() const { return validTag_; }
    uint32_t Version() const { return info_.Version; }
    uint32_t Size() const { return info_.Size; }
    int id3v1() const { return info_.Id3v1Size; }
    int64_t FileLength() const { return fileLength_; }
    const TApeTagInfo &TagInfo() const { return info_; }
    // Items of the tag that are not among the sixteen fields, in file order.
    const std::vector<TApeItem> &OtherItems() const { return otherItems_; }
    const QString &error() const { return error_; }

    // Empties the fields, Track 0, GenreID 12, no tag known.
    void ClearTag();
    // Writes the tag into the file (Filename when no name is given), in
    // place of the old APE tag; an ID3v1 tag behind it stays. Answers true
    // on success, else the reason is in error().
    bool SaveTag(const QString &fileName = QString());
    // Cuts the APE tag (with its header) and an ID3v1 tag from the end of
    // the file; answers true on success.
    bool RemoveTag(const QString &fileName);

    // The APE tag as it would be written now (items and footer).
    QByteArray BuildTag() const;

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

protected:
    // Reads the ID3v1 tag and the APE tag at the end of the file.
    void ReadApeTag(TCachedFile &file);
    void changed();

    QString filename_;
    int64_t fileLength_ = 0;

private:
    struct TCut {
        bool ok = false;
        int64_t keep = 0;   // bytes before the tags
        int64_t id3v1At = 0;    // where an ID3v1 tag behind them stands
        int id3v1Size = 0;      // 128 when there is one
        QString error;
    };
    // Where the old tags begin; refuses a footer whose sizes do not fit the
    // file, so that no audio byte is ever cut.
    static TCut FindTagStart(QFile &file);
    bool RewriteEnd(const QString &fileName, const QByteArray &newTag, bool keepId3v1);
    void readItems(const QByteArray &block, uint32_t count);
    void readId3v1(TCachedFile &file);

    std::array<QString, ApeFieldCount> fields_;
    // The items of the known fields as read, written back unchanged while
    // their field keeps the value read.
    std::array<TApeItem, ApeFieldCount> readItems_;
    std::array<bool, ApeFieldCount> haveReadItem_{};
    std::array<QString, ApeFieldCount> readText_;
    std::vector<TApeItem> otherItems_;
    // Every item read whole, in file order, with its field (-1 for none):
    // the tag is written back in this order.
    std::vector<std::pair<TApeItem, int>> fileItems_;
    int track_ = 0;
    uint8_t genreId_ = 12;
    bool validTag_ = false;
    TApeTagInfo info_;
    QString error_;
};

// Monkey's Audio: the file header (both header generations) and the APE
// tag at the end.
class TAPE : public TApeTagBlock {
public:
    void ReadFrom(TCachedFile &file) override;

    bool Valid() const { return valid_; }
    // Version / 1000 with two decimals; empty for version 0.
    QString APEVersion() const;
    int VersionNumber() const { return version_; }
    QString Compression() const;
    int CompressionLevel() const { return compressionLevel_; }
    uint8_t Bits() const { return bits_; }
    int Channels() const { return channels_; }
    QString ChannelMode() const;
    int Frequency() const { return frequency_; }
    int64_t TotalSamples() const { return totalSamples_; }
    double DurationInSeconds() const;
    QString Duration() const;
    int id3v2() const { return int(id3v2_); }

private:
    void resetHeader();
    void readHeader(TCachedFile &file);

    bool valid_ = false;
    int version_ = 0;
    int compressionLevel_ = 0;
    int formatFlags_ = 0;
    int channels_ = 0;
    int frequency_ = 0;
    uint8_t bits_ = 0;
    int64_t totalSamples_ = 0;
    int64_t id3v2_ = 0;
};

// "%0.2d:%0.2d:%0.2d" of the whole seconds.
QString ApeDurationText(double seconds);

// Writes the item model's edits into a Monkey's Audio file.
TTagWriteResult SaveApeFromItem(const TTagWriteRequest &request);
