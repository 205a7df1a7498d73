#pragma once
// The editable model of one row of the music list: the tag fields that the
// list shows and the user edits, a pending picture and a pending picture
// removal, and the file's parser for the audio properties and pictures.
// Edits are written into the file by Save, which then re-reads the file.
// Free of widgets: the command-line tool writes through it too.
#include "parsing/unMusicFilesTagParserClasses.h"
#include "platform/unFileReplace.h"
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TMusicTagExplorerItemData {
public:
    using TNotifyEvent = std::function<void(TMusicTagExplorerItemData *)>;

    // Reads the file at once (Reload).
    explicit TMusicTagExplorerItemData(const QString &filePath);
    ~TMusicTagExplorerItemData();

    TMusicTagExplorerItemData(const TMusicTagExplorerItemData &) = delete;
    TMusicTagExplorerItemData &operator=(const TMusicTagExplorerItemData &) = delete;

    void Reload();
    bool IsMusic() const { return Parser != nullptr; }
    QString FilePath() const { return Namespace; }

    // Setters store a changed value and set Modified; none of them saves.
    void SetTitle(const QString &value);
    void SetArtist(const QString &value);
    void SetAlbum(const QString &value);
    void SetGenre(const QString &value);
    void SetYear(const QString &value);
    void SetURL(const QString &value);
    void SetTrack(int value);
    void SetTrackText(const QString &value);
    void SetLyrics(const QString &value);   // trimmed; music files only
    void SetAlbumArtist(const QString &value);
    void SetComposer(const QString &value);
    void SetComment(const QString &value);
    // The disc as the track: a number, "" or a non-number for none; the
    // stored total stays with the file ("1/2" edited to 2 writes "2/2").
    void SetDisc(int value);
    void SetDiscText(const QString &value);

    // Read-outs for the list and the panels; empty without a parser.
    QString GetTrackText() const;
    QString GetDiscText() const;
    QString GetLyrics() const;
    QString BitrateText() const;
    QString DurationText() const;
    QString SizeText() const;
    QString FrequencyText() const;
    QString AudioInfoText() const;
    int Duration() const;
    int64_t AudioSize() const;
    int Bitrate() const;
    int Frequency() const;

    bool HasTags() const;
    // Inline, so that the command-line program, which saves through this
    // class but never paints a row, does not load Qt Gui for QColor.
    QColor RowColor() const { return QColor(RowRgb()); }
    QRgb RowRgb() const;
    bool IsVisibleInFilter() const;

    // Pictures: a pending new picture is picture 0, the embedded ones follow.
    int PicturesCount() const;
    const QByteArray *GetImage(int index) const;
    // The stored type of the picture (ID3v2 numbering, 3 front cover); -1
    // for a pending picture and where the format stores none.
    int PictureType(int index) const;
    bool CanEditPictures() const;
    // The file's format has a place for every field of the TagField bits.
    bool HoldsFields(unsigned fields) const;
    // Loads the picture file as a BMP stream and saves it into the file.
    TTagWriteResult SetPictureFromFile(const QString &path);
    // Loads the picture file as the pending new picture, without saving;
    // answers why it could not.
    TTagWriteResult LoadPictureFile(const QString &path);
    // Keeps the picture (re-encoded as BMP) for the next save; the caller
    // saves. Nothing happens when a picture is already pending.
    void AddPictureStream(const QByteArray &stream);
    // Removes the embedded picture at the row's picture index and saves.
    TTagWriteResult DeletePicture(int index);
    // Marks the embedded picture for removal by the next save.
    void MarkPictureDeleted(int index);

    // Writes the edits through the format's tag class when the row is a
    // music file with edits; then (also after a failure) re-reads the file
    // and fires OnAfterSave. Answers what the write gave.
    TTagWriteResult Save();

    // A save in three steps, for a writer on another thread. TakeWriteRequest
    // hands out the pending edits as a value and leaves the row with none;
    // Write and ReadFile touch no row and run on any thread; FinishSave puts
    // what the file now holds into the row. Fields edited again since the
    // request was taken (and those named in `keep`) keep the row's values.
    TTagWriteRequest TakeWriteRequest();
    static TTagWriteResult Write(const TTagWriteRequest &request);
    // Told by every save of a row before it replaces the file (the undo
    // journal); a refusal fails the save. None by default.
    static void SetSaveWitness(TReplaceWitness witness);
    static std::unique_ptr<TCustomAudioParser> ReadFile(const QString &path);
    void FinishSave(const TTagWriteResult &result, std::unique_ptr<TCustomAudioParser> parser, unsigned keep = 0);
    // Edits not yet handed to a save.
    bool HasPendingEdits() const { return IsMusic() && Modified; }
    // Why the last Save failed, with the system's reason when there is one
    // ("File error! (No space left on device)"); empty after a success.
    QString LastError() const { return lastError_; }

    // The ID3v1 genre number for a genre text: 255 for none, the number of
    // the genre of that name (ignoring case), else 12 ("Other").
    static int GenreToId3v1(const QString &genre);

    // The fields of a save, as the format writers take them.
    TTagWriteRequest MakeWriteRequest() const;

    // Fields.
    QString Namespace;    // the file's full path
    QString Title;
    QString Artist;
    QString Album;
    int Track = 0;        // <= 0: none
    QString Genre;
    bool Modified = false;
    unsigned ChangedFields = 0;   // TagField bits of the fields edited since the last read
    std::unique_ptr<QByteArray> NewPicture;   // BMP (or kept JPEG/PNG) stream to embed on save
    int DeletePictureIndex = -1;
    std::unique_ptr<TCustomAudioParser> Parser;
    QString Lyrics;
    QString Year;
    QString URL;
    QString AlbumArtist;
    int Disc = 0;         // <= 0: none
    QString Composer;
    QString Comment;
    TNotifyEvent OnBeforeSave;
    TNotifyEvent OnAfterSave;

private:
    void MarkChanged(unsigned field);
    void CopyFromParser();
    QString Extension() const;   // lower case, without the dot
    static TTagWriteResult WriteTags(const TTagWriteRequest &request);
    static TTagWriteResult SaveId3v2(const TTagWriteRequest &request, bool withId3v1);

    QString lastError_;
};
