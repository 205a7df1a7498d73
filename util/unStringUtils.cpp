/*
 * Keeps two small lists that search linearly before adding, formats sizes and durations,
 * re-encodes pictures and describes the processor. Picture output needs a MIME type that is both
 * in a fixed format table and among the writers the picture module reports, so without that module
 * the results are empty. The processor record is filled in two passes, CPUID first and the
 * kernel's text second, the second touching only fields that are still unset.
 */
#include "util/unStringUtils.h"

#include "platform/unPlatform.h"
#include "util/unPicture.h"

#include <QFile>
#include <QLocale>
#include <QUuid>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// ---------------------------------------------------------------------------
// TUniqueStringList

TUniqueStringList::TUniqueStringList(Duplicates mode, Qt::CaseSensitivity cs)
    : mode_(mode), cs_(cs)
{
}

int TUniqueStringList::Add(const QString &text)
{
    return AddObject(text, nullptr);
}

// Both vectors grow together, so one index serves the text and its object. The pointer is stored
// as given and not owned: Clear() drops it without deleting anything.
int TUniqueStringList::AddObject(const QString &text, void *object)
{
    if (mode_ == Duplicates::Ignore && IndexOf(text) >= 0)
        return -1;
    items_.push_back(text);
    objects_.push_back(object);
    return int(items_.size()) - 1;
}

int TUniqueStringList::IndexOf(const QString &text) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].compare(text, cs_) == 0)
            return int(i);
    }
    return -1;
}

void TUniqueStringList::Clear()
{
    items_.clear();
    objects_.clear();
}

QStringList TUniqueStringList::ToStringList() const
{
    QStringList list;
    for (const QString &s : items_)
        list.append(s);
    return list;
}

// ---------------------------------------------------------------------------
// TUniqueIntegerList

int TUniqueIntegerList::AddUnique(int64_t value)
{
    // A repeated value answers its existing index, where TUniqueStringList would answer -1: adding
    // 7, 9, 7 gives 0, 1, 0.
    const int found = IndexOf(value);
    if (found >= 0)
        return found;
    items_.push_back(std::make_unique<TIntAdapter>(TIntAdapter::From(value)));
    return int(items_.size()) - 1;
}

int TUniqueIntegerList::IndexOf(int64_t value) const
{
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->Value() == value)
            return int(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Text and values

QByteArray TUserStringUtils::StringToStream(const QString &text)
{
    return platform::ToAnsi(text);
}

QString TUserStringUtils::NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// One GUID leaves 32 hexadecimal digits once its hyphens are gone, so a larger n still yields 32
// characters and a negative n yields none.
QString TUserStringUtils::RandomText(int n)
{
    QString text = NewGuidText();
    text.remove(QLatin1Char('-'));
    return text.left(qMax(0, n));
}

QString TUserStringUtils::FormatSize(int64_t bytes, const QString &kb, const QString &mb, const QString &gb)
{
    // Counts up to and including 1024 are answered bare, with no unit name.
    if (bytes <= 1024)
        return QString::number(bytes);
    const QString units[] = {kb, mb, gb};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // The strict comparison keeps an exact 1024 in the smaller unit: 1048576 bytes give 1024.00
    // with kb, while 1572864 give 1.50 with mb. Stopping at unit 2 keeps the index inside the
    // three names, so larger sizes stay in gb.
    while (value > 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    // "0.00": the locale's decimal separator, no thousands separators.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2) + QLatin1Char(' ') + units[unit];
}

// The leading field is not padded and hours appear only when there are some: 3725 gives 1:02:05,
// 65 gives 1:05, and a negative input gives 0:00.
QString TUserStringUtils::SecondsToText(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    const int64_t hours = seconds / 3600;
    const int64_t minutes = (seconds % 3600) / 60;
    const int64_t secs = seconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'))
                                          .arg(secs, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
}

// Filling from the right lets short forms work: "1:02:03" gives 3723 and "2:30" gives 150. Fields
// beyond the third from the right are ignored, and one that is not a number counts as 0 without
// failing the rest.
int64_t TUserStringUtils::ParseTimeText(const QString &text, QChar separator)
{
    const QStringList parts = text.split(separator);
    int64_t fields[3] = {0, 0, 0};   // seconds, minutes, hours, taken from the right
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const qlonglong v = parts[parts.size() - 1 - i].trimmed().toLongLong(&ok);
        fields[i] = ok ? v : 0;
    }
    return fields[2] * 3600 + fields[1] * 60 + fields[0];
}

QString TUserStringUtils::StripMarkers(const QString &text, const QString &start, const QString &end,
                                       bool bothRequired)
{
    QString result = text.trimmed();
    // Both flags are taken before anything is removed, so bothRequired judges the text as it came.
    // An empty marker never matches.
    const bool hasStart = !start.isEmpty() && result.startsWith(start, Qt::CaseInsensitive);
    const bool hasEnd = !end.isEmpty() && result.endsWith(end, Qt::CaseInsensitive);
    const bool allowed = !bothRequired || (hasStart && hasEnd);
    if (hasStart && allowed)
        result.remove(0, 1);
    // One character can match as both markers: a lone quote with quotes as start and end is
    // already gone here, and the size test skips the second cut.
    if (hasEnd && allowed && result.size() >= end.size())
        result.chop(end.size());
    return result;
}

// Signs run in descending order: 3 against 5 gives 1, so a sort that expects a negative result for
// "a first" puts larger values first.
int TUserStringUtils::CompareInt64(int64_t a, int64_t b)
{
    if (a < b)
        return 1;
    if (a > b)
        return -1;
    return 0;
}

// ---------------------------------------------------------------------------
// Images

static QByteArray formatOfMime(const QString &mimeType)
{
    const QByteArray mime = mimeType.toLatin1().toLower();
    if (mime == "image/jpeg" || mime == "image/jpg")
        return "JPEG";
    if (mime == "image/bmp")
        return "BMP";
    if (mime == "image/png")
        return "PNG";
    if (mime == "image/gif")
        return "GIF";
    if (mime == "image/tiff")
        return "TIFF";
    return QByteArray();
}

// The index is a position in the module's writer list. That list is empty when the module did not
// load, so every type then answers -1.
int TUserStringUtils::GetEncoderClsid(const QString &mimeType)
{
    const QList<QByteArray> types = TPicture::WriterMimeTypes();
    for (int i = 0; i < types.size(); ++i) {
        if (QString::fromLatin1(types[i]).compare(mimeType, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

static QByteArray encodeImage(const TPicture &image, const QString &mimeType, int quality)
{
    const QByteArray format = formatOfMime(mimeType);
    if (image.IsNull() || format.isEmpty() || TUserStringUtils::GetEncoderClsid(mimeType) < 0)
        return QByteArray();
    const bool jpeg = format == "JPEG";
    // Only JPEG receives a quality, capped at 100; zero, a negative value or another format passes
    // -1, the encoder's default.
    return image.Save(format.constData(), (jpeg && quality > 0) ? qMin(quality, 100) : -1);
}

QByteArray TUserStringUtils::ConvertImageStream(const QByteArray &stream, const QString &mimeType, int quality)
{
    if (stream.isEmpty())
        return QByteArray();
    TPicture image;
    if (!image.LoadFromData(stream))
        return QByteArray();
    return encodeImage(image, mimeType, quality);
}

QByteArray TUserStringUtils::ConvertImageFile(const QString &fileName, const QString &mimeType)
{
    TPicture source;
    if (!QFile::exists(fileName) || !source.LoadFile(fileName))
        return QByteArray();
    // A failed drawing needs no test here, because encodeImage turns a null picture into an empty
    // result.
    return encodeImage(source.DrawnOnTransparent(), mimeType, 0);
}

QSize TUserStringUtils::GetImageSize(const QByteArray &stream)
{
    if (stream.isEmpty())
        return QSize(0, 0);
    const QSize size = TPicture::DeclaredSize(stream);
    return size.isValid() ? size : QSize(0, 0);
}

QString TUserStringUtils::PictureExtension(const QByteArray &picture)
{
    struct TSignature {
        const char *start;
        int size;
        const char *extension;
    };
    // Sizes are stated explicitly because the TIFF signatures contain a zero byte, which would end
    // a plain C string early.
    static const TSignature kSignatures[] = {
        {"\xFF\xD8\xFF", 3, "jpg"},
        {"\x89PNG\r\n\x1A\n", 8, "png"},
        {"GIF87a", 6, "gif"},
        {"GIF89a", 6, "gif"},
        {"BM", 2, "bmp"},
        {"II*\0", 4, "tiff"},
        {"MM\0*", 4, "tiff"},
    };
    for (const TSignature &s : kSignatures)
        if (picture.startsWith(QByteArrayView(s.start, s.size)))
            return QString::fromLatin1(s.extension);
    // RIFF, a size, then the form type.
    if (picture.size() >= 12 && picture.startsWith("RIFF") && picture.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QString();
}

// ---------------------------------------------------------------------------
// Processor

TCpuInfo TUserStringUtils::GetCpuInfo()
{
    TCpuInfo info;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX, in that order, hence b, d,
        // c. The thirteenth byte stays zero as the terminator.
        char vendor[13] = {};
        memcpy(vendor, &b, 4);
        memcpy(vendor + 4, &d, 4);
        memcpy(vendor + 8, &c, 4);
        info.Vendor = QString::fromLatin1(vendor);
    }
    // Leaf 0x80000000 reports the highest extended leaf. The brand text needs 0x80000002 to
    // 0x80000004, each giving 16 bytes: 48 characters plus a terminator.
    if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a >= 0x80000004) {
        char brand[49] = {};
        for (unsigned int leaf = 0; leaf < 3; ++leaf) {
            __get_cpuid(0x80000002 + leaf, &a, &b, &c, &d);
            memcpy(brand + leaf * 16, &a, 4);
            memcpy(brand + leaf * 16 + 4, &b, 4);
            memcpy(brand + leaf * 16 + 8, &c, 4);
            memcpy(brand + leaf * 16 + 12, &d, 4);
        }
        info.Name = QString::fromLatin1(brand).trimmed().left(128);
    }
#endif
    // The clock figure (and, off x86, name and vendor) from the kernel.
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        // Reading stops at 64 KiB, which bounds the work on machines with many processors; the
        // entries wanted are repeated for each one.
        const QList<QByteArray> lines = cpuinfo.read(1 << 16).split('\n');
        for (const QByteArray &line : lines) {
            const int colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = line.left(colon).trimmed();
            const QString value = QString::fromLatin1(line.mid(colon + 1).trimmed());
            // Testing for an unset field makes the first processor listed win and keeps what CPUID
            // supplied. The clock is truncated: 2399.9 becomes 2399.
            if (key == "cpu MHz" && info.FrequencyMHz == 0)
                info.FrequencyMHz = int(value.toDouble());
            else if (key == "model name" && info.Name.isEmpty())
                info.Name = value.left(128);
            else if (key == "vendor_id" && info.Vendor.isEmpty())
                info.Vendor = value.left(12);
        }
    }
    return info;
}
