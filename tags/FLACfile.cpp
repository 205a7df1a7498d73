/*
 * Parses the metadata at the front of a FLAC file and writes it back with an edited comment and
 * picture list. A walk records where the blocks lie, and a save then chooses between reusing the
 * old blocks' room and building a file with a new metadata size. Reading uses the Full walk, which
 * fills the comment and the pictures; a save walks again in StructureOnly mode, so offsets are
 * fresh while edits held in memory survive. Rewrite relies on the fields of that second walk and
 * must follow it directly. Both writers copy the audio bytes unchanged into a replacement file.
 */
#include "tags/FLACfile.h"

#include "tags/CachedFile.h"
#include "tags/ID3v2.h"
#include "tags/TagByteIO.h"
#include "platform/unFileReplace.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The "fLaC" marker (4 bytes), the first block's header (4) and the STREAMINFO body (34), handled
// as one piece.
constexpr int kStreamInfoHeadSize = 42;
constexpr int kTypePadding = 1;
constexpr int kTypeVorbisComment = 4;
constexpr int kTypePicture = 6;
// A block header stores its length in 24 bits, so a larger body cannot be described.
constexpr uint32_t kMaxBlockLength = 0xFFFFFF;
constexpr uint32_t kCopyPadding = 4096;
const char kDefaultVendor[] = "reference libFLAC 1.1.0 20030126";

// The bytes go through uint8_t because plain char may be signed, and a byte such as 0xAC would
// then spread its sign bits over the result.
uint32_t be32(const char *p)
{
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
}

// Only the low 24 bits of the length are stored, so callers must keep to kMaxBlockLength. Type 4
// with length 300 gives the bytes 04 00 01 2C. The last-block flag is the top bit of typeByte, so
// 0x81 is a closing padding block.
void appendBlockHeader(QByteArray &out, uint8_t typeByte, uint32_t length)
{
    const char b[4] = {char(typeByte), char(length >> 16), char(length >> 8), char(length)};
    out.append(b, 4);
}

// An empty range counts as copied, which covers a file with no ID3v2 tag in front.
bool copyRange(QFile &from, int64_t start, int64_t end, QIODevice &to)
{
    return end <= start || tagio::copyRange(from, to, start, end - start);
}

} // namespace

bool TFLACfile::IsValid() const
{
    // A sample count of 0, which FLAC uses for an unknown total, makes the file invalid too, so
    // SaveTag refuses it.
    return markerOk_ && channels_ > 0 && sampleRate_ > 0 && bitsPerSample_ > 0 && samples_ > 0;
}

double TFLACfile::Duration() const
{
    return IsValid() ? double(samples_) / double(sampleRate_) : 0.0;
}

bool TFLACfile::ReadFromFile(const QString &fileName)
{
    comment_ = TVorbisComment();
    return Walk(fileName, WalkMode::Full);
}

bool TFLACfile::ReadFrom(TCachedFile &file)
{
    comment_ = TVorbisComment();
    return Walk(file, WalkMode::Full);
}

void TFLACfile::ResetStructure(WalkMode mode)
{
    head_.fill(0);
    markerOk_ = false;
    id3v2Size_ = fileSize_ = audioStart_ = 0;
    channels_ = sampleRate_ = bitsPerSample_ = 0;
    samples_ = 0;
    paddingOrdinal_ = -1;
    paddingLength_ = 0;
    paddingLast_ = secondPadding_ = false;
    commentOrdinal_ = -1;
    commentOffset_ = 0;
    commentLength_ = 0;
    opaque_.clear();
    oldPictureSize_ = 0;
    // Before a save the list may hold insertions and removals not yet written; clearing it in
    // StructureOnly mode would lose them.
    if (mode == WalkMode::Full)
        pictures_.clear();
}

bool TFLACfile::Walk(const QString &fileName, WalkMode mode)
{
    TCachedFile file(fileName);
    return Walk(file, mode);
}

bool TFLACfile::Walk(TCachedFile &file, WalkMode mode)
{
    ResetStructure(mode);
    lastError_.clear();
    fileName_ = file.FileName();
    if (!file.IsOpen()) {
        // Opened again only to learn the system's reason.
        QFile probe(fileName_);
        probe.open(QIODevice::ReadOnly);
        lastError_ = probe.errorString();
        return false;
    }
    fileSize_ = file.Size();
    TID3v2 id3v2;
    id3v2.Read(file);
    // Every block offset is counted from the end of a leading ID3v2 tag. The size is kept so that
    // WriteCopy can carry the tag over.
    id3v2Size_ = id3v2.TagExists() ? id3v2.Size() : 0;
    // This failure and the format failures below leave lastError_ empty; SaveTag then supplies its
    // own text.
    if (id3v2Size_ + kStreamInfoHeadSize > fileSize_)
        return false;

    const QByteArray head = file.Read(id3v2Size_, kStreamInfoHeadSize);
    if (head.size() < kStreamInfoHeadSize || !head.startsWith("fLaC"))
        return false;
    std::copy(head.begin(), head.end(), reinterpret_cast<char *>(head_.data()));
    const auto &b = head_;
    markerOk_ = true;
    // For 44100 Hz, stereo, 16 bits, b[18..21] are 0A C4 42 F0. The rate is 0xA000 + 0xC40 + 4 =
    // 44100; the channel bits hold 1 and the depth bits 15, each stored as one less than its
    // value.
    channels_ = ((b[20] >> 1) & 7) + 1;
    sampleRate_ = b[18] << 12 | b[19] << 4 | b[20] >> 4;
    bitsPerSample_ = ((b[20] & 1) << 4 | b[21] >> 4) + 1;
    // The sample count is a 36-bit field: four bits in b[21], then b[22..25].
    samples_ = uint64_t(b[21] & 0x0F) << 32 | be32(head.constData() + 22);

    int64_t pos = id3v2Size_ + kStreamInfoHeadSize;
    bool broken = false;
    if (!(b[4] & 0x80)) {
        // The first block counts as ordinal 0, so numbering starts at 1 here. Rewrite compares
        // ordinals to tell whether the padding directly follows the comment.
        for (int ordinal = 1;; ++ordinal) {
            if (fileSize_ - pos < 4) {
                broken = true;
                break;
            }
            const QByteArray hdr = file.Read(pos, 4);
            if (hdr.size() < 4) {
                broken = true;
                break;
            }
            const auto *h = reinterpret_cast<const uint8_t *>(hdr.constData());
            const bool last = (h[0] & 0x80) != 0;
            const int type = h[0] & 0x7F;
            const uint32_t length = uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
            pos += 4;
            if (type > kTypePicture || int64_t(length) > fileSize_ - pos) {
                // A reserved type or a body running past the end: not a FLAC
                // file we can safely rewrite.
                broken = true;
                break;
            }

            // Only the first comment block is taken here. A later one falls through to the opaque
            // blocks, as does a second padding block.
            if (type == kTypeVorbisComment && commentOrdinal_ < 0) {
                commentOrdinal_ = ordinal;
                commentOffset_ = pos;
                commentLength_ = length;
                const QByteArray body = file.Read(pos, length);
                if (body.size() != qsizetype(length)) {
                    broken = true;
                    break;
                }
                ReadComment(body, mode);
            } else if (type == kTypePadding && paddingOrdinal_ < 0) {
                paddingOrdinal_ = ordinal;
                paddingLength_ = length;
                paddingLast_ = last;
            } else if (type == kTypePicture) {
                if (mode == WalkMode::Full) {
                    const QByteArray body = file.Read(pos, length);
                    if (body.size() != qsizetype(length)) {
                        broken = true;
                        break;
                    }
                    pictures_.push_back(FlacPicture::Parse(body));
                } else {
                    // The 4 is the block header, matching how Rewrite sums the new pictures. A
                    // Full walk leaves this total at 0, which is why Rewrite needs a StructureOnly
                    // walk before it.
                    oldPictureSize_ += int64_t(length) + 4;
                }
            } else {
                if (type == kTypePadding)
                    secondPadding_ = true;
                TMetaData block;
                std::copy(h, h + 4, block.Header.begin());
                block.Body = file.Read(pos, length);
                if (block.Body.size() != qsizetype(length)) {
                    broken = true;
                    break;
                }
                opaque_.push_back(std::move(block));
            }
            pos += length;
            if (last)
                break;
        }
    }
    if (broken) {
        // The stream fields are already filled at this point, so the marker has to be cleared for
        // IsValid() to report false.
        markerOk_ = false;
        return false;
    }
    audioStart_ = pos;
    return IsValid();
}

void TFLACfile::ReadComment(const QByteArray &body, WalkMode mode)
{
    // During a save comment_ holds the edited entries, and parsing the file's block would
    // overwrite them.
    if (mode != WalkMode::Full)
        return;
    // A list cut short keeps the entries before the cut.
    qsizetype pos = 0;
    comment_.Parse(body, pos);
}

QByteArray TFLACfile::BuildCommentBody() const
{
    // The default vendor is only for a file that had no comment block; an empty vendor found in an
    // existing block is written back empty.
    if (commentOrdinal_ < 0 && comment_.Vendor.isEmpty()) {
        TVorbisComment fresh = comment_;
        fresh.Vendor = kDefaultVendor;
        return fresh.Serialize();
    }
    return comment_.Serialize();
}

bool TFLACfile::InsertPicture(int index, const QByteArray &data)
{
    // An index equal to the size is allowed and appends.
    if (index < 0 || size_t(index) > pictures_.size()) {
        lastError_ = QStringLiteral("No picture place %1").arg(index);
        return false;
    }
    std::optional<TFlacPicture> picture = FlacPicture::FromPictureData(data);
    if (!picture || uint32_t(picture->Body.size()) > kMaxBlockLength) {
        lastError_ = picture ? QStringLiteral("The picture is too large for a FLAC block")
                             : QStringLiteral("Not a picture");
        return false;
    }
    pictures_.insert(pictures_.begin() + index, std::move(*picture));
    return true;
}

bool TFLACfile::RemovePicture(int index)
{
    if (index < 0 || size_t(index) >= pictures_.size()) {
        lastError_ = QStringLiteral("The file has no picture %1").arg(index);
        return false;
    }
    pictures_.erase(pictures_.begin() + index);
    return true;
}

bool TFLACfile::SaveTag(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) {
        lastError_ = QStringLiteral("File does not exist");
        return false;
    }
    // The structure walk refreshes offsets and the opaque blocks; the
    // comment and the pictures keep what the last full read found.
    if (!Walk(fileName, WalkMode::StructureOnly)) {
        if (lastError_.isEmpty())
            lastError_ = QStringLiteral("Not a valid FLAC file");
        return false;
    }
    const QByteArray comment = BuildCommentBody();
    if (uint32_t(comment.size()) > kMaxBlockLength) {
        lastError_ = QStringLiteral("The comment block is too large");
        return false;
    }
    return Rewrite(fileName, comment);
}

bool TFLACfile::Rewrite(const QString &fileName, const QByteArray &comment)
{
    // P, Lold and Lnew count bodies without headers, while the picture sums include 4 header bytes
    // each, because the number of pictures can change.
    const int64_t P = paddingOrdinal_ >= 0 ? paddingLength_ : 0;
    const int64_t Lold = commentOrdinal_ >= 0 ? commentLength_ : 0;
    const int64_t Lnew = comment.size();
    int64_t Pnew = 0;
    for (const TFlacPicture &p : pictures_)
        Pnew += int64_t(p.Body.size()) + 4;
    const int64_t Pold = oldPictureSize_;

    // Writing the comment over the old comment and padding blocks is sound
    // only when the padding follows the comment directly and no picture
    // block has to move; any other layout rebuilds the block list.
    const bool noRebuild = commentOrdinal_ >= 0 && paddingOrdinal_ == commentOrdinal_ + 1
        && Pnew <= Pold && Lnew - Lold < P && !secondPadding_ && Pold == 0 && Pnew == 0;

    QByteArray image;
    // A stream should carry one comment block; readers take the first. Any
    // further one is kept, but behind the block written here, or the edit
    // would be hidden from every reader.
    QByteArray laterComments;
    int64_t D = 0;
    if (!noRebuild) {
        for (const TMetaData &block : opaque_) {
            if (block.Type() == kTypePadding) {
                // Extra padding blocks are dropped, and their room, header included, is added to
                // the single padding block that closes a rebuilt list.
                D += int64_t(block.Body.size()) + 4;
                continue;
            }
            QByteArray &to = block.Type() == kTypeVorbisComment ? laterComments : image;
            // The last-block flag is cleared because other blocks now follow; left set, it would
            // make readers take the next block for audio.
            to.append(char(block.Header[0] & 0x7F));
            to.append(reinterpret_cast<const char *>(block.Header.data()) + 1, 3);
            to += block.Body;
        }
    }

    QByteArray tail; // comment block and pictures, common to every path
    appendBlockHeader(tail, kTypeVorbisComment, uint32_t(Lnew));
    tail += comment;
    tail += laterComments;
    for (const TFlacPicture &p : pictures_) {
        appendBlockHeader(tail, kTypePicture, uint32_t(p.Body.size()));
        tail += p.Body;
    }

    const bool inPlace = P > (Lnew - Lold) + (Pnew - Pold);
    if (inPlace) {
        // If a comment grows from 200 to 250 bytes in front of 1000 bytes of padding, 950 remain,
        // and 4 + 250 + 4 + 950 equals the old 4 + 200 + 4 + 1000.
        const int64_t newPadding = P + Lold - Lnew - (Pnew - Pold) + D;
        QByteArray data = image + tail;
        if (noRebuild) {
            // Blocks may still follow the padding in this layout, so its last-block flag stays as
            // it was found.
            appendBlockHeader(data, paddingLast_ ? 0x81 : kTypePadding, uint32_t(newPadding));
            // With an unchanged length the old padding body is already in the right place and
            // comes along with the copied remainder.
            if (newPadding != P)
                data += QByteArray(qsizetype(newPadding), '\0');
            return WriteInPlace(fileName, commentOffset_ - 4, data);
        }
        appendBlockHeader(data, 0x81, uint32_t(newPadding));
        data += QByteArray(qsizetype(qMax<int64_t>(newPadding, 0)), '\0');
        // After a rebuild the new metadata must fill exactly the bytes up to
        // the audio; layouts where the sums do not close (no comment or no
        // padding block before) take the full copy instead.
        const int64_t region = audioStart_ - (id3v2Size_ + kStreamInfoHeadSize);
        if (newPadding >= 0 && newPadding <= kMaxBlockLength && data.size() == region)
            return WriteInPlace(fileName, id3v2Size_ + kStreamInfoHeadSize, data);
    }

    QByteArray metadata = image + tail;
    // The fresh padding lets a later save that adds less than 4096 bytes fit without another
    // change of file size.
    appendBlockHeader(metadata, 0x81, kCopyPadding);
    metadata += QByteArray(kCopyPadding, '\0');
    return WriteCopy(fileName, metadata);
}

bool TFLACfile::WriteInPlace(const QString &fileName, int64_t offset, const QByteArray &image)
{
    // The new blocks fill the old blocks' room exactly; the file is still
    // replaced as a whole, so a kill mid-way leaves the old one.
    QFile source(fileName);
    // The offsets come from the walk, and a different size means they may no longer match the
    // block borders.
    if (!source.open(QIODevice::ReadOnly) || source.size() != fileSize_) {
        lastError_ = source.isOpen() ? QStringLiteral("File changed since it was read") : source.errorString();
        return false;
    }
    // Audio begins at audioStart_, so new blocks reaching past it would overwrite sound data.
    if (offset < 0 || offset + image.size() > audioStart_) {
        lastError_ = QStringLiteral("Metadata does not fit");
        return false;
    }
    TFileReplacement out(fileName);
    const bool ok = out.open(QIODevice::WriteOnly) && copyRange(source, 0, offset, out)
        && out.write(image) == image.size()
        && copyRange(source, offset + image.size(), source.size(), out);
    if (!ok || !out.commit()) {
        lastError_ = out.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
}

bool TFLACfile::WriteCopy(const QString &fileName, const QByteArray &metadata)
{
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly)) {
        lastError_ = source.errorString();
        return false;
    }
    // QSaveFile writes a temporary file in the same folder and renames it
    // over the original on commit; on failure the original is untouched.
    TFileReplacement out(fileName);
    if (!out.open(QIODevice::WriteOnly)) {
        lastError_ = out.errorString();
        return false;
    }
    std::array<uint8_t, kStreamInfoHeadSize> head = head_;
    // STREAMINFO may have been the only block before. Comment and padding now follow it, so its
    // last-block flag must be off.
    head[4] &= 0x7F;
    // The old metadata is left out by resuming the copy at audioStart_; the new blocks may be
    // longer or shorter than what they replace.
    const bool ok = copyRange(source, 0, id3v2Size_, out)
        && out.write(reinterpret_cast<const char *>(head.data()), kStreamInfoHeadSize) == kStreamInfoHeadSize
        && out.write(metadata) == metadata.size()
        && copyRange(source, audioStart_, source.size(), out);
    source.close();
    if (!ok) {
        lastError_ = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        lastError_ = out.errorString();
        return false;
    }
    return true;
}
