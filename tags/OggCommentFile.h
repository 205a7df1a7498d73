#pragma once
// Ogg streams whose comment is a Vorbis comment in a header packet of their
// own codec: Opus ("OpusHead", "OpusTags") and FLAC in Ogg ("\x7F" "FLAC"
// with STREAMINFO, then the metadata blocks, the VORBIS_COMMENT block among
// them). Ogg Vorbis itself is TOgg's (tags/ogg); StreamCodec tells them
// apart so a reader or writer of any Ogg file can hand it to the right class.
//
// The comment is kept whole (tags/VorbisComment) and a save changes only
// the entries of the fields set since the read. The header pages after the
// first are laid out anew; every later page keeps its bytes except, when the
// header page count changed, its sequence number and checksum. Audio
// packets are never touched. A save is a full rewrite through a temporary
// file in the file's folder and an atomic rename.
#include "tags/TagWriteRequest.h"
#include "tags/VorbisComment.h"
#include "tags/VorbisFields.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class TCachedFile;
class TFileReplacement;

enum class TOggCodec { Unknown, Vorbis, Opus, Flac };

// The codec of the first logical stream of an Ogg file, from its first packet.
TOggCodec OggStreamCodec(TCachedFile &file);

class TOggCommentFile : public TVorbisFieldProperties<TOggCommentFile> {
public:
    QString FileName() const { return fileName_; }
    // Reads the file (or bytes in memory); FileName becomes its name.
    bool ReadFrom(TCachedFile &file);
    bool ReadFile(const QString &fileName);
    // Writes the comment packet with the fields changed since the read.
    // False (and Error set) when the file was left unchanged.
    bool SaveTag();

    bool Valid() const { return valid_; }
    QString Error() const { return error_; }
    TOggCodec Codec() const { return codec_; }

    // Audio properties. Opus is decoded at 48 kHz whatever the input rate,
    // so that is its rate; the length is the last granule less the pre-skip.
    int SampleRate() const { return int(sampleRate_); }
    int Channels() const { return channels_; }
    QString ChannelMode() const;
    double Duration() const;
    int DurationInSeconds() const;
    // Kilobits per second over the whole file, as players show it.
    int Bitrate() const;
    // Opus: samples to drop at the start; 0 for FLAC.
    int PreSkip() const { return preSkip_; }

    const TVorbisComment &Comment() const { return comment_; }
    const TVorbisFields &fields() const { return tag_; }

private:
    friend class TVorbisFieldProperties<TOggCommentFile>;
    void set(QString &field, const QString &value) { field = value; }
    void reset();
    // The names this codec's comment gives the fields.
    const TVorbisNames &namesOf(const TVorbisFieldNames &field) const;
    bool readIdentification(const QByteArray &packet);
    // The comment packet with the edited comment in it, in this codec's framing.
    QByteArray EditedPacket() const;
    // Writes the file with the edited packet into out (opened here).
    bool writeEdited(TCachedFile &source, TFileReplacement &out, QByteArray &packet);

    QString fileName_;
    QString error_;
    bool valid_ = false;
    TOggCodec codec_ = TOggCodec::Unknown;
    TVorbisFields tag_;
    TVorbisFields read_;
    TVorbisComment comment_;
    // Around the comment in its packet: the codec's packet start ("OpusTags",
    // or the FLAC block header) and what follows the entries (Opus padding
    // or private data), kept as read.
    QByteArray commentPrefix_;
    QByteArray commentSuffix_;
    int commentPacket_ = 1;     // index of the comment among the header packets
    int64_t fileSize_ = 0;
    uint32_t sampleRate_ = 0;
    int channels_ = 0;
    int preSkip_ = 0;
    uint64_t totalSamples_ = 0;   // FLAC STREAMINFO, 0 when unknown
    uint64_t lastGranule_ = 0;
};

// Saves an item's edits into any Ogg file: Vorbis through TOgg, Opus and
// FLAC through TOggCommentFile.
TTagWriteResult SaveOggStreamFromItem(const TTagWriteRequest &request);
