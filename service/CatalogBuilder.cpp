/*
 * Makes a catalogue entry from one music file in a fixed order: file type, tags, decoding, codes,
 * and last the song's fields and cover. The cheap checks come first, so a file without a title or
 * artist is turned down before its audio is decoded. The decoded samples then serve three
 * purposes: fingerprint codes, the hash that identifies the audio, and normally the duration.
 * Nothing is kept between calls.
 */
#include "service/CatalogBuilder.h"

#include "audio/unAudioDecoder.h"
#include "parsing/unMusicFilesTagParserClasses.h"
#include "util/unFilesUtils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

namespace service {

namespace {

constexpr TFileTypeSet MusicTypes = FileTypeBit(FileType::Mp3) | FileTypeBit(FileType::Aac)
    | FileTypeBit(FileType::M4a) | FileTypeBit(FileType::M4p) | FileTypeBit(FileType::M4b)
    | FileTypeBit(FileType::Mp4) | FileTypeBit(FileType::Ogg) | FileTypeBit(FileType::Flac)
    | FileTypeBit(FileType::Mpc) | FileTypeBit(FileType::Ape) | FileTypeBit(FileType::Wav)
    | FileTypeBit(FileType::Wma) | FileTypeBit(FileType::Opus) | FileTypeBit(FileType::Oga)
    | FileTypeBit(FileType::WavPack) | FileTypeBit(FileType::Aiff);

// Two bytes for each mono sample: at 11025 Hz that makes 22050 bytes per second.
constexpr int BytesPerSecond = TAudioSamplesStream::SampleRate * 2;

// The parser hands pictures out as BMP; the catalogue keeps and serves JPEG.
QByteArray coverJpeg(TCustomAudioParser &parser)
{
    // A missing, unreadable or unsavable picture gives an empty array, and the song is still
    // taken, just without a cover.
    if (parser.ImagesCount <= 0)
        return QByteArray();
    const QByteArray *bitmap = parser.GetImages(0);
    if (!bitmap)
        return QByteArray();
    const QImage image = QImage::fromData(*bitmap);
    if (image.isNull())
        return QByteArray();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the picture is brought to plain RGB before it is saved.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90))
        return QByteArray();
    return jpeg;
}

} // namespace

TCodes TCatalogBuilder::CodesOfPcm(const QByteArray &pcm)
{
    TCodes codes;
    const qsizetype seconds = pcm.size() / BytesPerSecond;
    // The first window runs even for less than a second of audio. With windows of about 13.3 s, a
    // 20 s song gets the starts 0, 2, 4, 6 and 8: the one at 6 ends near 19.3 s, the one at 8
    // passes the end and stops the loop.
    for (uint32_t start = 0; start == 0 || qsizetype(start) < seconds; start += WindowStep) {
        // The same stages the generator runs on its one window, here on a
        // window of the already decoded song with its start as the offset.
        TAudioSamplesStream samples(QString(), start);
        samples.LoadPcm(pcm.mid(qsizetype(start) * BytesPerSecond, TAudioSamplesStream::AnalysisBytes));
        TWhiteningStream whitening(&samples);
        whitening.Compute();
        TSubBandStream subBands(&whitening);
        // A window that yields nothing is passed over; the others can still give codes.
        if (!subBands.Compute())
            continue;
        TFingerPrint fingerPrint(&subBands, start);
        if (fingerPrint.Compute())
            codes.insert(codes.end(), fingerPrint.Codes.begin(), fingerPrint.Codes.end());
        if (qsizetype(start) * BytesPerSecond + TAudioSamplesStream::AnalysisBytes >= pcm.size())
            break;   // this window reached the end
    }
    // Overlapping windows find many codes twice.
    std::sort(codes.begin(), codes.end(), [](const TFPCode &a, const TFPCode &b) {
        return a.Time < b.Time || (a.Time == b.Time && a.Hash < b.Hash);
    });
    // std::unique drops only neighbouring equals, so it relies on the sort by the same two fields:
    // (5,9), (5,7), (5,9) is sorted to (5,7), (5,9), (5,9) and ends as (5,7), (5,9).
    codes.erase(std::unique(codes.begin(), codes.end(),
                            [](const TFPCode &a, const TFPCode &b) { return a.Time == b.Time && a.Hash == b.Hash; }),
                codes.end());
    return codes;
}

bool TCatalogBuilder::Build(const QString &path, TBuiltEntry &entry, QString *reason)
{
    // Clears what an earlier call left. After a false answer the entry may already hold timings,
    // so its content counts only when the answer is true. The reason is written without a null
    // check and must point to a string.
    entry = TBuiltEntry();
    if (!IsMusicFile(path)) {
        *reason = QStringLiteral("not a music file type");
        return false;
    }
    std::unique_ptr<TCustomAudioParser> parser = TAudioParserFabric::CreateAndLoad(path);
    const QString title = parser->CleanTitle().trimmed();
    const QString artist = parser->CleanArtist().trimmed();
    // Tested before the single cases so that the reason names both missing tags.
    if (title.isEmpty() && artist.isEmpty()) {
        *reason = QStringLiteral("no title and no artist in its tags");
        return false;
    }
    if (title.isEmpty()) {
        *reason = QStringLiteral("no title in its tags");
        return false;
    }
    if (artist.isEmpty()) {
        *reason = QStringLiteral("no artist in its tags");
        return false;
    }

    QElapsedTimer timer;
    timer.start();
    TAudioDecoder decoder;
    if (!decoder.Open(path, TAudioSamplesStream::SampleRate, 1)) {
        *reason = QStringLiteral("no decodable audio (%1)").arg(decoder.Error());
        return false;
    }
    // The limit comes to 1800 × 22050 = 39,690,000 bytes, which bounds the memory a very long file
    // takes.
    const QByteArray pcm = decoder.ReadAll(qint64(MaxSeconds) * BytesPerSecond);
    entry.DecodeSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (pcm.size() < BytesPerSecond) {
        *reason = QStringLiteral("less than one second of audio");
        return false;
    }
    timer.restart();
    entry.Codes = CodesOfPcm(pcm);
    entry.CodegenSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (entry.Codes.empty()) {
        *reason = QStringLiteral("the audio gives no codes (silent or without onsets)");
        return false;
    }

    TCatalogSong &song = entry.Song;
    // The hash covers the decoded samples and not the file, so changing only the tags leaves it
    // the same. The catalogue derives the song's id from it and treats an equal hash as a
    // replacement.
    song.AudioHash = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
    song.Title = title;
    song.Artist = artist;
    song.Album = parser->CleanAlbum().trimmed();
    // The decoded length is exact; the tags' header figure can be off (VBR without a header).
    const bool wholeSong = pcm.size() < qint64(MaxSeconds) * BytesPerSecond;
    // 4,079,250 bytes give 185 s, any fraction of a second being dropped. When the limit was
    // filled, the samples can only say 1800 s, so the tags' figure is used if there is one.
    song.Duration = wholeSong || parser->DurationInSeconds <= 0 ? int(pcm.size() / BytesPerSecond)
                                                               : parser->DurationInSeconds;
    song.SourcePath = QFileInfo(path).absoluteFilePath();
    entry.CoverJpeg = coverJpeg(*parser);
    return true;
}

bool TCatalogBuilder::IsMusicFile(const QString &path)
{
    // The type's single bit is tested against the set, so a new format is admitted by adding it to
    // MusicTypes.
    return (FileTypeBit(TFilesUtils::GetFileType(path)) & MusicTypes) != 0;
}

} // namespace service
