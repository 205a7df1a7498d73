#pragma once
// The FLAC tag object the rest of the program uses: stream properties and the
// seventeen tag strings of the Vorbis comment, read when FileName is set; SaveTag
// writes the strings changed since and keeps the rest of the comment.
#include "tags/FLACfile.h"
#include "tags/TagEvents.h"
#include "tags/TagWriteRequest.h"
#include "tags/VorbisFields.h"

#include <QString>

#include <cstdint>
#include <functional>

class TCachedFile;

struct TVorbisTag : TVorbisFields {
    QString Encoder;
    uint8_t GenreID = 12;
};

class TFlacTag : public TVorbisFieldProperties<TFlacTag> {
public:
    TFlacTag() = default;

    QString FileName() const { return fileName_; }
    // Stores the name, reads the file, then fires onFileNameChange.
    void SetFileName(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory); FileName becomes its name.
    void SetFile(TCachedFile &file);
    // Writes the strings changed since the read into FileName; every other
    // comment entry stays. Error says "Saving tags" when it fails.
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
    // Picture edits for the next SaveTag: a new front cover of the bytes at
    // the index, or the picture at the index taken out. False (and Error
    // set) when the index or the bytes do not serve.
    bool AddPicture(int index, const QByteArray &data);
    bool DeletePicture(int index);
    // Why the last save of the underlying file failed, for logs.
    QString SaveFailure() const { return flac_.LastError(); }

    const TVorbisTag &ogg() const { return tag_; }
    void setOgg(const TVorbisTag &tag);

    QString Encoder() const { return tag_.Encoder; }
    uint8_t GenreID() const { return tag_.GenreID; }

    void setEncoder(const QString &v) { set(tag_.Encoder, v); }
    void setGenreID(uint8_t id);

    // The underlying metadata, for the slots and blocks no property shows.
    const TFLACfile &File() const { return flac_; }

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError; // never fired: a failed read leaves Valid false

private:
    friend class TVorbisFieldProperties<TFlacTag>;

    void ReadFile();
    void ReadFile(TCachedFile &file);
    void set(QString &field, const QString &value);
    void changed();

    TFLACfile flac_;
    TVorbisTag tag_;
    TVorbisTag read_;  // the strings as the file holds them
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
