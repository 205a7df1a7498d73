#pragma once
// FLAC metadata: the walk over the metadata blocks, the Vorbis comment kept
// whole (vendor and every entry in order), the picture blocks kept as read, and the
// rewrite of the metadata (in place where the padding leaves room, else a
// full copy through a temporary file and an atomic rename).
#include "tags/FlacPicture.h"
#include "tags/VorbisComment.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class TCachedFile;

// One metadata block kept as found: its 4 header bytes and its body.
struct TMetaData {
    std::array<uint8_t, 4> Header{};
    QByteArray Body;
    int Type() const { return Header[0] & 0x7F; }
};

class TFLACfile {
public:
    // Clears the comment, then walks the file loading pictures and the
    // comment. True when the file is a valid FLAC file.
    bool ReadFromFile(const QString &fileName);
    // The same from a file opened for the readers of one file (or bytes in
    // memory).
    bool ReadFrom(TCachedFile &file);
    // Writes the comment into the file. True on success; on
    // failure LastError() tells why and the file is unchanged.
    bool SaveTag(const QString &fileName);

    bool IsValid() const;
    double Duration() const;
    int Channels() const { return channels_; }
    int SampleRate() const { return sampleRate_; }
    int BitsPerSample() const { return bitsPerSample_; }
    uint64_t Samples() const { return samples_; }
    int64_t FileSize() const { return fileSize_; }
    int64_t AudioStart() const { return audioStart_; }
    int64_t Id3v2Size() const { return id3v2Size_; }
    QString LastError() const { return lastError_; }

    // The first VORBIS_COMMENT block's content; a save writes it back.
    const TVorbisComment &Comment() const { return comment_; }
    TVorbisComment &Comment() { return comment_; }
    const QByteArray &Vendor() const { return comment_.Vendor; }
    // The PICTURE blocks in file order; a save writes them back after the
    // comment block, each body as it was read.
    const std::vector<TFlacPicture> &Pictures() const { return pictures_; }
    // Puts a new picture of the bytes (front cover, no description) at the
    // index, 0 to the count; the next SaveTag writes it. False when the
    // index is out of range or the bytes cannot make a block.
    bool InsertPicture(int index, const QByteArray &data);
    // Takes the picture at the index out; the next SaveTag drops its block.
    bool RemovePicture(int index);
    const std::vector<TMetaData> &OpaqueBlocks() const { return opaque_; }

private:
    enum class WalkMode { Full, StructureOnly };
    bool Walk(const QString &fileName, WalkMode mode);
    bool Walk(TCachedFile &file, WalkMode mode);
    void ResetStructure(WalkMode mode);
    void ReadComment(const QByteArray &body, WalkMode mode);
    QByteArray BuildCommentBody() const;
    bool Rewrite(const QString &fileName, const QByteArray &comment);
    bool WriteInPlace(const QString &fileName, int64_t offset, const QByteArray &image);
    bool WriteCopy(const QString &fileName, const QByteArray &metadata);

    std::array<uint8_t, 42> head_{};
    QString fileName_;
    int64_t id3v2Size_ = 0;
    int64_t fileSize_ = 0;
    int64_t audioStart_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
    int bitsPerSample_ = 0;
    uint64_t samples_ = 0;
    bool markerOk_ = false;

    int paddingOrdinal_ = -1;
    uint32_t paddingLength_ = 0;
    bool paddingLast_ = false;
    bool secondPadding_ = false;

    int commentOrdinal_ = -1;
    int64_t commentOffset_ = 0;
    uint32_t commentLength_ = 0;

    std::vector<TMetaData> opaque_;
    std::vector<TFlacPicture> pictures_;
    int64_t oldPictureSize_ = 0;

    TVorbisComment comment_;
    QString lastError_;
};
