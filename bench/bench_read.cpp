// Reading the common record of many tagged files: Velmora's parsers
// (TAudioParserFabric) with the record velmora-cli prints, against TagLib's
// FileRef with audio properties and the TagLib peer program's JSON line,
// side by side in one run over the same files. The whole programs, start-up
// included, are compared by bench/compare_read.sh.
//
// Files come in sets, one per format: a function that makes N files of the
// format in a folder. A format adds its set to formatSets() below.
#include "RecordJson.h"
#include "TagLibRecord.h"
#include "parsing/unMusicFilesTagParserClasses.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One row of the benchmark's table. The name does three jobs in main: it is matched against the
// command line, it names the set's subfolder, and it labels the output row.
struct FormatSet {
    const char *name;
    // The default number of files; an argument such as "m4a=200" replaces it in a copy of the row.
    int count;
    // Makes count files in the folder; answers their paths (empty on failure).
    std::function<QStringList(const QString &folder, int count)> make;
};

// ---------------------------------------------------------------------------
// Shared material

QByteArray pcmWave(double seconds, int rate, int channels)
{
    // Two seconds at 44100 Hz give 88200 frames, which in 16-bit stereo is 352800 bytes of
    // samples.
    const int frames = int(seconds * rate);
    QByteArray pcm;
    pcm.reserve(frames * channels * 2);
    // The fixed seed gives the encoders the same samples on each run, so results stay comparable.
    QRandomGenerator noise(7);
    for (int i = 0; i < frames; ++i) {
        // The phase grows as 220t + 400t², so the pitch at time t is 220 + 800t Hz: it climbs from
        // 220 Hz to 1820 Hz over two seconds.
        const double t = double(i) / rate;
        // A sweep with noise, so a VBR encoder has something to vary over.
        const double v = 0.4 * std::sin(2 * M_PI * (220 + 400 * t) * t) + 0.05 * (noise.generateDouble() - 0.5);
        // The peak is at most 0.4 + 0.025 = 0.425 of full scale, about 13926, so the conversion to
        // 16 bits cannot overflow.
        const int16_t s = int16_t(v * 32767);
        // Each channel gets the same sample, low byte first as WAV wants it.
        for (int c = 0; c < channels; ++c) {
            pcm.append(char(s & 0xFF));
            pcm.append(char((s >> 8) & 0xFF));
        }
    }
    // QByteArray copies the bytes, so the result outlives the parameter. They come in the host's
    // order, which is RIFF's order on a little-endian machine.
    auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk,
    // 8 of the data chunk's head, together 36, plus the samples. For 352800 bytes of samples it is
    // 352836.
    QByteArray wav = "RIFF" + le32(uint32_t(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1)
                     + le16(uint16_t(channels)) + le32(uint32_t(rate)) + le32(uint32_t(rate * channels * 2))
                     + le16(uint16_t(channels * 2)) + le16(16) + "data" + le32(uint32_t(pcm.size())) + pcm;
    return wav;
}

// A JPEG of about the given size (noise does not compress).
QByteArray coverJpeg(int approxBytes)
{
    // A first guess; the loop enlarges the picture until the JPEG is big enough.
    int side = 64;
    QByteArray bytes;
    // After twelve tries the last picture is returned whatever its size, so the size is a goal and
    // not a guarantee.
    for (int attempt = 0; attempt < 12; ++attempt) {
        QImage image(side, side, QImage::Format_RGB32);
        // Seeding with the side makes the picture depend on its size alone, so the same request
        // gives the same pixels.
        QRandomGenerator noise{quint32(side)};
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.setPixel(x, y, noise.generate() | 0xFF000000u);
        // The buffer writes into this array from its start, so the smaller picture of the previous
        // try has to go first.
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        // Nine tenths of the size is enough: for 51200 bytes asked, 46080 will do. There is no
        // upper limit.
        if (bytes.size() >= approxBytes * 9 / 10)
            break;
        // Bytes grow with the area, so the side grows with the square root of the missing factor.
        // If side 64 gave 6400 bytes towards 51200, the factor is 8 and the next side is 182. The
        // lower bound of 1 avoids dividing by zero when nothing was encoded.
        side = int(side * std::sqrt(double(approxBytes) / double(std::max<qsizetype>(bytes.size(), 1))) + 1);
    }
    return bytes;
}

// A program that cannot start, crashes, exits with an error or runs past two minutes gives the
// same false, so callers report one failure for all of these. A process still running then is
// killed when p is destroyed.
bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Replaces an existing file. A write that takes fewer bytes than given counts as failure; the
// folder must already exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just as an empty file does, so the callers
// check first that the encoder succeeded.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---------------------------------------------------------------------------
// MP3: ID3v2.3 tags with a front cover on LAME CBR and VBR encodes

QByteArray syncSafe(uint32_t n)
{
    QByteArray b(4, '\0');
    // ID3v2 keeps the top bit of each size byte clear, so a size cannot look like an MPEG sync.
    // Seven bits go into each byte, highest first: 300 becomes 00 00 02 2C. Values must stay below
    // 2^28, or their high bits are lost.
    for (int i = 0; i < 4; ++i)
        b[i] = char((n >> (21 - 7 * i)) & 0x7F);
    return b;
}

// ID3v2.3 frame sizes are plain big-endian numbers, unlike the tag's own size: 300 becomes 00 00
// 01 2C here. Swapping this with syncSafe would go unnoticed for sizes below 128.
QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// The id must have exactly four characters. The size covers the body alone, without the ten bytes
// of id, size and flags.
QByteArray id3Frame(const char *id, const QByteArray &body)
{
    return QByteArray(id) + be32(uint32_t(body.size())) + QByteArray(2, '\0') + body;
}

QByteArray id3TextFrame(const char *id, const QString &text)
{
    // UTF-16 with byte-order mark.
    QByteArray body(1, '\x01');
    // The mark announces little-endian text, which is what the copied memory of the string holds
    // on a little-endian host.
    body += "\xFF\xFE";
    // The length is in UTF-16 units, so no terminator is copied. "Album 5" is 7 units or 14 bytes,
    // and the whole body is 17 with the encoding byte and the mark.
    body += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return id3Frame(id, body);
}

// The different remainders make the fields repeat at different intervals, so files share artists
// and albums while the title stays unique. The other set builders use much the same pattern.
QByteArray id3v23Tag(int i, const QByteArray &cover)
{
    QByteArray frames;
    frames += id3TextFrame("TIT2", QStringLiteral("Title number %1").arg(i));
    frames += id3TextFrame("TPE1", QStringLiteral("Artist %1").arg(i % 37));
    frames += id3TextFrame("TALB", QStringLiteral("Album %1").arg(i % 101));
    // The track runs from 1 to 20: file 45 gets "6/20".
    frames += id3TextFrame("TRCK", QStringLiteral("%1/20").arg(i % 20 + 1));
    frames += id3TextFrame("TYER", QStringLiteral("%1").arg(1960 + i % 60));
    // A number in parentheses is ID3v2.3's way to refer to a genre of the ID3v1 list, so a reader
    // has to look the name up.
    frames += id3TextFrame("TCON", QStringLiteral("(%1)").arg(i % 148));
    frames += id3TextFrame("TCOM", QStringLiteral("Composer %1").arg(i % 11));
    // The literal is split because "\x00eng" would take the e as another hex digit. The length 5
    // is given because the text holds zero bytes, at the first of which a plain conversion would
    // stop. The last zero ends an empty description.
    frames += id3Frame("COMM", QByteArray("\x00" "eng" "\x00", 5) + "A comment on file " + QByteArray::number(i));
    // The zero of the pair ends the MIME type and the 3 is the picture type for a front cover. The
    // next zero ends the description, and the image runs to the end of the frame.
    frames += id3Frame("APIC", QByteArray("\x00", 1) + "image/jpeg" + QByteArray("\x00\x03", 2) + "front"
                                   + QByteArray(1, '\0') + cover);
    frames += QByteArray(1024, '\0');   // padding, as taggers leave it
    // The tag size includes the padding but not this ten-byte header, so the audio starts at size
    // + 10.
    return QByteArray("ID3\x03\x00\x00", 6) + syncSafe(uint32_t(frames.size())) + frames;
}

QStringList makeMp3Set(const QString &folder, int count)
{
    const QString wav = QDir(folder).filePath("source.wav");
    const QString cbr = QDir(folder).filePath("source_cbr.mp3");
    const QString vbr = QDir(folder).filePath("source_vbr.mp3");
    // The order matters: both encodes read the WAV, and the first step that fails skips the rest.
    if (!writeFile(wav, pcmWave(2.0, 44100, 2)) || !runTool("lame", {"--quiet", "-b", "128", wav, cbr})
        || !runTool("lame", {"--quiet", "-V", "4", wav, vbr})) {
        std::fprintf(stderr, "mp3 set: cannot encode with lame\n");
        return {};
    }
    const QByteArray audio[2] = {readFile(cbr), readFile(vbr)};
    const QByteArray cover = coverJpeg(50 * 1024);
    QStringList files;
    // Even numbers get the CBR audio and odd ones the VBR audio, each behind a tag of its own, so
    // a count of 1 tests CBR alone.
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("track%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        // One failed write gives up the whole set; the empty list makes main report it and go on
        // to the next format.
        if (!writeFile(path, id3v23Tag(i, cover) + audio[i % 2]))
            return {};
        files.append(path);
    }
    QFile::remove(wav);
    QFile::remove(cbr);
    QFile::remove(vbr);
    return files;
}

// ---------------------------------------------------------------------------
// Other formats: one real encode, copied and tagged differently per file by
// mutagen (an independent tagger), so neither reader meets its own writer.

QString python()
{
    // The system interpreter carries the distribution's mutagen.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// argv: kind source folder count cover extension
const char *const kTagCopiesScript = R"PY(
import os, shutil, sys, base64
kind, source, folder, count, cover, ext = sys.argv[1:7]
count = int(count)
jpeg = open(cover, 'rb').read()
def texts(i):
    return {'title': 'Title number %d' % i, 'artist': 'Artist %d' % (i % 37),
            'album': 'Album %d' % (i % 101), 'track': '%d/20' % (i % 20 + 1),
            'date': str(1960 + i % 60), 'genre': 'Genre %d' % (i % 13),
            'composer': 'Composer %d' % (i % 11), 'comment': 'A comment on file %d' % i}
for i in range(count):
    path = os.path.join(folder, 'track%05d.%s' % (i, ext))
    shutil.copyfile(source, path)
    t = texts(i)
    if kind in ('flac', 'ogg'):
        from mutagen.flac import Picture
        pic = Picture(); pic.type = 3; pic.mime = 'image/jpeg'; pic.desc = 'front'; pic.data = jpeg
        if kind == 'flac':
            from mutagen.flac import FLAC
            f = FLAC(path); f.add_picture(pic)
        else:
            from mutagen.oggvorbis import OggVorbis
            f = OggVorbis(path)
            f['metadata_block_picture'] = [base64.b64encode(pic.write()).decode('ascii')]
        for k, v in t.items():
            f['tracknumber' if k == 'track' else k] = [v]
        f.save()
    elif kind == 'apev2':
        from mutagen.apev2 import APEv2, APEValue, BINARY
        f = APEv2()
        for k, v in (('Title', t['title']), ('Artist', t['artist']), ('Album', t['album']),
                     ('Track', t['track']), ('Year', t['date']), ('Genre', t['genre']),
                     ('Composer', t['composer']), ('Comment', t['comment'])):
            f[k] = v
        f['Cover Art (Front)'] = APEValue(b'front.jpg\x00' + jpeg, BINARY)
        f.save(path)
    elif kind == 'mp4':
        from mutagen.mp4 import MP4, MP4Cover
        f = MP4(path)
        f['\xa9nam'] = [t['title']]; f['\xa9ART'] = [t['artist']]; f['\xa9alb'] = [t['album']]
        f['trkn'] = [(i % 20 + 1, 20)]; f['\xa9day'] = [t['date']]; f['\xa9gen'] = [t['genre']]
        f['\xa9wrt'] = [t['composer']]; f['\xa9cmt'] = [t['comment']]
        f['covr'] = [MP4Cover(jpeg, MP4Cover.FORMAT_JPEG)]
        f.save()
    elif kind == 'asf':
        from mutagen.asf import ASF
        f = ASF(path)
        f['Title'] = [t['title']]; f['Author'] = [t['artist']]; f['WM/AlbumTitle'] = [t['album']]
        f['WM/TrackNumber'] = [str(i % 20 + 1)]; f['WM/Year'] = [t['date']]; f['WM/Genre'] = [t['genre']]
        f['WM/Composer'] = [t['composer']]; f['Description'] = [t['comment']]
        f.save()
    elif kind == 'id3':
        from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TYER, TCON, TCOM, COMM, APIC
        f = ID3()
        f.add(TIT2(encoding=1, text=t['title'])); f.add(TPE1(encoding=1, text=t['artist']))
        f.add(TALB(encoding=1, text=t['album'])); f.add(TRCK(encoding=1, text=t['track']))
        f.add(TYER(encoding=1, text=t['date'])); f.add(TCON(encoding=1, text=t['genre']))
        f.add(TCOM(encoding=1, text=t['composer']))
        f.add(COMM(encoding=1, lang='eng', desc='', text=t['comment']))
        f.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='front', data=jpeg))
        f.save(path, v2_version=3)
    else:
        sys.exit('unknown kind ' + kind)
)PY";

// Encodes the sweep once with the encoder (its arguments: %1 input, %2
// output), then makes count tagged copies.
QStringList makeMutagenCopies(const QString &folder, int count, const char *kind, const char *extension,
                             const QString &encoder, const QStringList &arguments)
{
    const QString wav = QDir(folder).filePath("source.wav");
    const QString source = QDir(folder).filePath(QStringLiteral("source.%1").arg(QLatin1String(extension)));
    const QString cover = QDir(folder).filePath("cover.jpg");
    QStringList args;
    // The placeholders are filled in a copy of each argument, since the list is const. Arguments
    // without a placeholder pass through unchanged.
    for (const QString &a : arguments)
        args.append(QString(a).replace(QLatin1String("%1"), wav).replace(QLatin1String("%2"), source));
    // The encoder runs last because it needs the WAV on disk; the cover is written here for the
    // script to read.
    if (!writeFile(wav, pcmWave(2.0, 44100, 2)) || !writeFile(cover, coverJpeg(50 * 1024))
        || !runTool(encoder, args)) {
        std::fprintf(stderr, "%s set: cannot encode with %s\n", extension, qPrintable(encoder));
        return {};
    }
    // With -c, Python puts the first extra argument in sys.argv[1], so these six must keep the
    // order the script unpacks. One process tags all the copies, within runTool's two minutes. An
    // exception in the script ends it with an error code, which lands here as failure.
    if (!runTool(python(), {"-c", QString::fromUtf8(kTagCopiesScript), QString::fromLatin1(kind), source, folder,
                            QString::number(count), cover, QString::fromLatin1(extension)})) {
        std::fprintf(stderr, "%s set: cannot tag the copies with mutagen\n", extension);
        return {};
    }
    QFile::remove(wav);
    QFile::remove(source);
    QFile::remove(cover);
    QStringList files;
    // The script does not hand back its paths, so they are rebuilt here. The pattern has to match
    // its 'track%05d.%s': file 7 of the ogg set is track00007.ogg in both.
    for (int i = 0; i < count; ++i)
        files.append(QDir(folder).filePath(
            QStringLiteral("track%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(extension))));
    return files;
}

QStringList makeFlacSet(const QString &folder, int count)
{
    // The first "flac" picks the script's branch, the second is the extension and the third is the
    // encoder program.
    return makeMutagenCopies(folder, count, "flac", "flac", "flac", {"--silent", "-f", "-o", "%2", "%1"});
}

QStringList makeOggSet(const QString &folder, int count)
{
    return makeMutagenCopies(folder, count, "ogg", "ogg", "oggenc", {"--quiet", "-q", "4", "-o", "%2", "%1"});
}

QStringList makeWmaSet(const QString &folder, int count)
{
    // Kind and extension differ here: "asf" picks the script's branch, while "wma" names the files
    // and lets ffmpeg choose the container from the output name.
    return makeMutagenCopies(folder, count, "asf", "wma", "ffmpeg",
                            {"-v", "error", "-y", "-i", "%1", "-c:a", "wmav2", "-b:a", "128k", "%2"});
}

QStringList makeM4aSet(const QString &folder, int count)
{
    // As with WMA, "mp4" is the script's kind, and the m4a extension tells ffmpeg which container
    // to write.
    return makeMutagenCopies(folder, count, "mp4", "m4a", "ffmpeg",
                            {"-v", "error", "-y", "-i", "%1", "-c:a", "aac", "-b:a", "128k", "%2"});
}

// ---------------------------------------------------------------------------
// APE tags on Monkey's Audio (byte-built headers) and Musepack SV8 (mpcenc)

QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    // Shifting gives low byte first on any host: 2000 becomes D0 07 00 00.
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}

// An APEv2 tag with header and footer, ten text items and a binary cover.
QByteArray apeTagBytes(int i, const QByteArray &cover)
{
    QByteArray items;
    int count = 0;
    // An APEv2 item is value size, flags, key, a zero byte and the value, which has no terminator.
    // Counting here keeps the number in the header and footer in step with the items.
    auto item = [&](const QByteArray &key, const QByteArray &value, uint32_t flags) {
        items += le32Bytes(uint32_t(value.size())) + le32Bytes(flags) + key + QByteArray(1, '\0') + value;
        ++count;
    };
    item("Title", QStringLiteral("Title number %1").arg(i).toUtf8(), 0);
    item("Artist", QStringLiteral("Artist %1").arg(i % 37).toUtf8(), 0);
    item("Album", QStringLiteral("Album %1").arg(i % 101).toUtf8(), 0);
    item("Track", QStringLiteral("%1/20").arg(i % 20 + 1).toUtf8(), 0);
    item("Year", QByteArray::number(1960 + i % 60), 0);
    item("Genre", "Jazz", 0);
    item("Composer", QStringLiteral("Composer %1").arg(i % 11).toUtf8(), 0);
    item("Comment", "A comment on file " + QByteArray::number(i), 0);
    item("Lyrics", "la la la", 0);
    // Flag value 2 marks the item as binary. By convention a cover's value starts with a file name
    // and a zero byte, then the image. With the nine text items above, the count comes to 10.
    item("Cover Art (Front)", "cover.jpg" + QByteArray(1, '\0') + cover, 2);
    // Header and footer are the same 32 bytes apart from the flags. The size covers the items and
    // the footer but not the header. Since items and count are captured by reference, this may be
    // called only after the last item is added.
    auto frame = [&](uint32_t flags) {
        return "APETAGEX" + le32Bytes(2000) + le32Bytes(uint32_t(items.size() + 32)) + le32Bytes(uint32_t(count))
               + le32Bytes(flags) + QByteArray(8, '\0');
    };
    // The top bit says the tag has a header, and bit 29 marks the block that is the header, so the
    // footer goes without it.
    return frame(0xA0000000u) + items + frame(0x80000000u);
}

// The cover is made once and shared, while the tag is built anew for each file. The tag goes
// behind the audio, where a reader finds its footer from the end of the file.
QStringList makeTaggedCopies(const QString &folder, int count, const QByteArray &audio, const char *extension)
{
    const QByteArray cover = coverJpeg(50 * 1024);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(
            QStringLiteral("track%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(extension)));
        if (!writeFile(path, audio + apeTagBytes(i, cover)))
            return {};
        files.append(path);
    }
    return files;
}

QStringList makeApeSet(const QString &folder, int count)
{
    // Monkey's Audio 3.99 descriptor and header, then stand-in frame data.
    QByteArray header = "MAC " + QByteArray("\x96\x0F\x00\x00", 4) + le32Bytes(52) + le32Bytes(24)
                        + QByteArray(20, '\0') + QByteArray(16, '\0');
    // These six fields of four bytes make up the 24 bytes that the descriptor above gives as the
    // header's length; the descriptor itself adds up to its stated 52. A field added to either
    // needs its length changed too.
    header += QByteArray("\xD0\x07\x00\x00", 4) + le32Bytes(73728) + le32Bytes(20000) + le32Bytes(2)
              + QByteArray("\x10\x00\x02\x00", 4) + le32Bytes(44100);
    QByteArray audio = header;
    QRandomGenerator noise(3);
    // Masking with 0x7F keeps the top bit of each filler byte clear, so no run of set bits in it
    // can pass for an MPEG frame sync.
    for (int i = 0; i < 256 * 1024; ++i)
        audio.append(char(noise.generate() & 0x7F));
    return makeTaggedCopies(folder, count, audio, "ape");
}

QStringList makeMpcSet(const QString &folder, int count)
{
    const QString wav = QDir(folder).filePath("source.wav");
    const QString mpc = QDir(folder).filePath("source.mpc");
    if (!writeFile(wav, pcmWave(2.0, 44100, 2))
        || !runTool("mpcenc", {"--silent", "--overwrite", "--standard", wav, mpc})) {
        std::fprintf(stderr, "mpc set: cannot encode with mpcenc\n");
        return {};
    }
    // An empty list from a failed write is passed on as it is, after the source files are removed.
    const QStringList files = makeTaggedCopies(folder, count, readFile(mpc), "mpc");
    QFile::remove(wav);
    QFile::remove(mpc);
    return files;
}

// One line per format.
std::vector<FormatSet> formatSets()
{
    // The sets run and print in this order, whatever the order of the arguments.
    return {
        {"mp3", 2000, makeMp3Set},
        {"flac", 500, makeFlacSet},
        {"ogg", 500, makeOggSet},
        {"wma", 500, makeWmaSet},
        {"m4a", 500, makeM4aSet},
        {"ape", 500, makeApeSet},
        {"mpc", 500, makeMpcSet},
    };
}

// ---------------------------------------------------------------------------
// Readers

// Each side does per file what its whole program does: Velmora reads the
// file and makes the record `velmora-cli read` prints; TagLib reads it
// through FileRef and makes the JSON line of bench/peers/taglib_read.cpp.
// The lengths of the records are summed, so no read can be skipped.
uint64_t readWithVelmora(const QStringList &files)
{
    uint64_t sum = 0;
    for (const QString &file : files) {
        const auto p = TAudioParserFabric::CreateAndLoad(file);
        sum += uint64_t(ParserRecordText(*p).size());
    }
    return sum;
}

// The path is encoded to the file system's bytes before it goes to the TagLib side, and that
// conversion is part of the timed work.
uint64_t readWithTagLib(const QStringList &files)
{
    uint64_t sum = 0;
    for (const QString &file : files)
        sum += taglibpeer::TagLibRecordLine(QFile::encodeName(file).toStdString()).size();
    return sum;
}

// Returns the fastest of the rounds, since other activity on the machine can only add time. The
// results of the passes go into sink, which main prints, so the work counts as used.
double bestSeconds(const std::function<uint64_t()> &pass, int rounds, uint64_t &sink)
{
    double best = 1e100;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        sink += pass();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // Holds all the sets and is deleted with its contents when main returns, including what a
    // failed set left behind.
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    uint64_t sink = 0;
    std::printf("%-8s %7s %14s %14s %8s\n", "format", "files", "velmora f/s", "taglib f/s", "ratio");
    // Arguments pick formats and counts: "mp3" or "m4a=200"; none runs every set.
    std::vector<FormatSet> sets;
    const QStringList args = app.arguments().mid(1);
    // The table is the outer loop, so "m4a=200 mp3" still runs mp3 first. A format named twice
    // runs twice, and an unknown name is ignored as long as another one matches.
    for (const FormatSet &set : formatSets()) {
        if (args.isEmpty()) {
            sets.push_back(set);
            continue;
        }
        for (const QString &arg : args) {
            const QString name = arg.section(QLatin1Char('='), 0, 0);
            if (name != QLatin1String(set.name))
                continue;
            FormatSet chosen = set;
            bool ok = false;
            // Without "=" the text is empty and the conversion fails, so the default count stays.
            // The same goes for "m4a=0" and "m4a=abc".
            const int count = arg.section(QLatin1Char('='), 1).toInt(&ok);
            if (ok && count > 0)
                chosen.count = count;
            sets.push_back(chosen);
        }
    }
    // Reached when arguments were given but none named a known format.
    if (sets.empty()) {
        std::fprintf(stderr, "usage: bench_read [format[=count]]...\n");
        return 2;
    }
    for (const FormatSet &set : sets) {
        const QString folder = QDir(temp.path()).filePath(QString::fromLatin1(set.name));
        // The builders do not create folders, so this has to come before make. A folder for each
        // format also keeps their source.wav files apart.
        QDir().mkpath(folder);
        const QStringList files = set.make(folder, set.count);
        // A missing encoder or tagger costs just its own row, and the exit code is still 0.
        if (files.isEmpty()) {
            std::printf("%-8s could not make its files\n", set.name);
            continue;
        }
        // One untimed pass of each warms the page cache and the libraries.
        sink += readWithVelmora(files) + readWithTagLib(files);
        // Alternating rounds, best of each, so neither side gets the quieter moments.
        double velmora = 1e100, taglib = 1e100;
        // Each call times a single pass, and the minimum is kept out here; asking bestSeconds for
        // three rounds would bunch each side's passes together.
        for (int round = 0; round < 3; ++round) {
            velmora = std::min(velmora, bestSeconds([&] { return readWithVelmora(files); }, 1, sink));
            taglib = std::min(taglib, bestSeconds([&] { return readWithTagLib(files); }, 1, sink));
        }
        // If the best of three passes over 500 files took 0.42 s, the rate is 1190 files per
        // second. A ratio above 1 means Velmora was faster.
        const double vRate = files.size() / velmora;
        const double tRate = files.size() / taglib;
        std::printf("%-8s %7lld %14.0f %14.0f %7.2fx\n", set.name, static_cast<long long>(files.size()), vRate,
                    tRate, vRate / tRate);
        // Clearing each set before the next is made limits the disk space needed: at about 50 KB
        // each, the covers of 2000 MP3 files alone take some 100 MB.
        QDir(folder).removeRecursively();
    }
    // Just the low 16 bits of the summed lengths are shown, warm-up passes included.
    std::printf("(ratio = Velmora files per second / TagLib files per second; checksum %llu)\n",
                static_cast<unsigned long long>(sink & 0xFFFF));
    return 0;
}
