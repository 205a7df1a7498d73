#include "tags/AAC.h"
#include "platform/unFileReplace.h"

#include "platform/unPlatform.h"
#include "tags/APE.h"
#include "tags/CachedFile.h"
#include "tags/ID3v1.h"
#include "tags/TagByteIO.h"
#include "util/unNumbers.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

using tagio::readAt;

const int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                              16000, 12000, 11025, 8000, 0, 0, 0, 0};
// The bit rate of a VBR stream is averaged over this many frames.
constexpr int kMaxFrames = 1000;
constexpr int kAdtsHeaderBytes = 7;

// n bits (n <= 32) at an absolute bit offset of the buffer, most significant
// bit of each byte first; bits past its end read as 0.
uint32_t bitsAt(const QByteArray &data, int64_t bit, int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++bit) {
        const int64_t byte = bit / 8;
        const int b = byte < data.size() ? (uint8_t(data[qsizetype(byte)]) >> (7 - bit % 8)) & 1 : 0;
        value = (value << 1) | uint32_t(b);
    }
    return value;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// The text in the ANSI code page, cut to the width and padded with zeros.
void putText(QByteArray &tag, int offset, int width, const QString &text)
{
    const QByteArray bytes = platform::ToAnsi(text).left(width);
    tag.replace(offset, bytes.size(), bytes);
}

} // namespace

TAAC::TAAC() = default;

void TAAC::SetFilename(const QString &fileName)
{
    filename_ = fileName;
    TCachedFile file(fileName);
    readFile(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

void TAAC::SetFile(TCachedFile &file)
{
    filename_ = file.FileName();
    readFile(file);
    if (onFileNameChange)
        onFileNameChange(this);
}

void TAAC::setText(QString &field, const QString &value)
{
    field = trimmed(value);
    if (onChange)
        onChange(this);
}

void TAAC::SetTrack(int track)
{
    // ID3v1 holds tracks 1 to 255; anything else means none.
    track_ = (track > 0 && track <= 255) ? uint8_t(track) : 0;
    if (onChange)
        onChange(this);
}

void TAAC::SetGenreID(int id)
{
    genreId_ = (id >= 0 && id < Id3GenreCount) ? uint8_t(id) : Id3GenreOther;
    genreByte_ = genreId_;
    genre_ = Id3GenreName(genreId_);
    if (onChange)
        onChange(this);
}

void TAAC::ClearTag()
{
    for (QString *s : {&title_, &artist_, &album_, &year_, &comment_, &genre_, &albumArtist_,
                       &copyright_, &composer_, &origArtist_, &url_, &encodedBy_, &lyrics_, &bpm_})
        s->clear();
    track_ = 0;
    genreId_ = Id3GenreOther;
    genreByte_ = Id3GenreNone;
}

QString TAAC::AACVersion() const
{
    static const char *const versions[] = {"Unknown", "MPEG-2", "MPEG-4"};
    static const char *const profiles[] = {"Unknown", "AAC Main", "AAC LC", "AAC SSR", "AAC LTP"};
    const int v = (mpegVersion_ >= 0 && mpegVersion_ <= 2) ? mpegVersion_ : 0;
    const int p = (profile_ >= 0 && profile_ <= 4) ? profile_ : 0;
    return QString::fromLatin1(versions[v]) + QLatin1Char(' ') + QString::fromLatin1(profiles[p]);
}

QString TAAC::ChannelMode() const
{
    switch (channels_) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Mono");
    case 2: return QStringLiteral("Stereo");
    default: return QStringLiteral("Multichannel");
    }
}

QString TAAC::Duration() const
{
    return ApeDurationText(duration_);
}

void TAAC::readId3v1(TCachedFile &file)
{
    TId3v1TagFile id3;
    id3.SetUseLyrics3(false);
    id3.SetFile(file);
    if (!id3.Valid())
        return;
    id3v1Size_ = 128;
    title_ = platform::FromAnsi(id3.Title());
    artist_ = platform::FromAnsi(id3.Artist());
    album_ = platform::FromAnsi(id3.Album());
    year_ = platform::FromAnsi(id3.Year());
    comment_ = platform::FromAnsi(id3.Comment());
    track_ = id3.track();
    genreByte_ = id3.GenreID();
    genreId_ = genreByte_ < Id3GenreCount ? genreByte_ : Id3GenreOther;
    genre_ = Id3GenreName(genreByte_);
}

void TAAC::readFile(TCachedFile &file)
{
    valid_ = false;
    fileLength_ = 0;
    id3v2_ = 0;
    id3v1Size_ = 0;
    header_ = THeader::Unknown;
    mpegVersion_ = profile_ = channels_ = frequency_ = 0;
    bitrate_ = 0;
    bitrateKbps_ = 0;
    frames_ = 0;
    duration_ = 0;
    ClearTag();

    readId3v1(file);
    if (!file.IsOpen())
        return;
    fileLength_ = file.Size();
    id3v2_ = LeadingId3v2Size(file);
    const std::optional<QByteArray> head = readAt(file, id3v2_, 8);
    if (head && head->startsWith("ADIF")) {
        // The ADIF header may hold a 72-bit copyright id and a buffer
        // fullness field; 32 bytes cover the fields read (bits past the
        // end of a shorter file read as 0).
        const int64_t n = std::min<int64_t>(32, fileLength_ - id3v2_);
        if (const std::optional<QByteArray> h = readAt(file, id3v2_, n))
            readAdif(*h);
    } else if (head && uint8_t(head->at(0)) == 0xFF) {
        walkAdts(file);
    }

    if (bitrate_ > 0) {
        const int64_t audio = std::max<int64_t>(fileLength_ - id3v2_ - id3v1Size_, 0);
        duration_ = double(audio) * 8 / double(bitrate_);
    }
    bitrateKbps_ = RoundedInt(double(bitrate_) / 1000);
    valid_ = true;
}

void TAAC::readAdif(const QByteArray &h)
{
    header_ = THeader::ADIF;
    int64_t p = bitsAt(h, 32, 1) ? 107 : 35;
    const bool vbr = bitsAt(h, p, 1) == 1;
    bitrate_ = bitsAt(h, p + 1, 23);
    p += vbr ? 32 : 52;
    mpegVersion_ = 2;
    profile_ = int(bitsAt(h, p, 2)) + 1;
    frequency_ = kSampleRates[bitsAt(h, p + 2, 4)];
    channels_ = int(bitsAt(h, p + 6, 4) + bitsAt(h, p + 10, 4) + bitsAt(h, p + 14, 4)
                    + bitsAt(h, p + 18, 2));
}

void TAAC::walkAdts(TCachedFile &file)
{
    header_ = THeader::ADTS;
    int64_t offset = 0;   // from the start of the stream
    int frames = 0;
    while (true) {
        // Every attempt counts, the last one whose sync test fails too.
        ++frames;
        const std::optional<QByteArray> h = readAt(file, id3v2_ + offset, kAdtsHeaderBytes);
        if (!h || bitsAt(*h, 0, 12) != 0xFFF)
            break;
        // The frame length field follows the copyright bits at bit 30 for
        // both MPEG-2 and MPEG-4 streams.
        const uint32_t length = bitsAt(*h, 30, 13);
        if (length < uint32_t(kAdtsHeaderBytes))
            break;
        mpegVersion_ = bitsAt(*h, 12, 1) ? 1 : 2;
        profile_ = int(bitsAt(*h, 16, 2)) + 1;
        frequency_ = kSampleRates[bitsAt(*h, 18, 4)];
        channels_ = int(bitsAt(*h, 23, 3));
        offset += length;
        const bool vbr = bitsAt(*h, 43, 11) == 0x7FF;
        if (!vbr || frames == kMaxFrames || id3v2_ + offset >= fileLength_)
            break;
    }
    frames_ = frames;
    if (frames > 0)
        bitrate_ = SaturatedCast<int64_t>(std::nearbyint(double(offset) * 8 / 1024 / frames * frequency_));
}

QByteArray TAAC::buildId3v1() const
{
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    putText(tag, 3, 30, title_);
    putText(tag, 33, 30, artist_);
    putText(tag, 63, 30, album_);
    putText(tag, 93, 4, year_);
    putText(tag, 97, 30, comment_);
    if (track_ != 0) {
        tag[125] = '\0';
        tag[126] = char(track_);
    }
    uint8_t genre = genreByte_;
    if (genre_.isEmpty()) {
        genre = Id3GenreNone;
    } else if (genre_.compare(Id3GenreName(genreByte_), Qt::CaseInsensitive) != 0) {
        // A genre named in the list gets its number; another name cannot be
        // stored and leaves the byte as it was.
        genre = FindId3Genre(genre_).value_or(genre);
    }
    tag[127] = char(genre);
    return tag;
}

void TAAC::fail(const QString &message)
{
    error_ = message;
    if (onError)
        onError(this, message);
}

bool TAAC::SaveTag()
{
    error_.clear();
    if (!QFileInfo::exists(filename_)) {
        fail(QStringLiteral("File does not exist!"));
        return false;
    }
    QFile in(filename_);
    const QString refusal = TFileReplacement::CheckWritable(filename_);
    if (!refusal.isEmpty()) {
        TFileReplacement::NoteReason(refusal);
        fail(refusal);
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("File error!"));
        return false;
    }
    const int64_t size = in.size();
    int64_t keep = size;
    if (size >= 129) {
        const std::optional<QByteArray> tag = readAt(in, size - 128, 3);
        if (tag && *tag == "TAG")
            keep = size - 128;
    }
    // The whole file is written next to the original and replaces it by a
    // rename, so a failure leaves the original as it was.
    TFileReplacement out(filename_);
    const QByteArray tag = buildId3v1();
    if (!out.open(QIODevice::WriteOnly) || !tagio::copyRange(in, out, 0, keep)
        || out.write(tag) != tag.size()) {
        out.cancelWriting();
        fail(QStringLiteral("File error!"));
        return false;
    }
    in.close();
    if (!out.commit()) {
        fail(QStringLiteral("File error!"));
        return false;
    }
    return true;
}

TTagWriteResult SaveAacFromItem(const TTagWriteRequest &request)
{
    TAAC tag;
    return ApplyItemEdits(tag, request);
}
