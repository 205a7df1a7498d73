#pragma once
// Text and value helpers shared by the whole program, and the small list
// classes. All operations are static: the classes are never instantiated.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// A string list that can refuse duplicates (compared without regard to case
// when the list is case-insensitive, which is the default).
class TUniqueStringList {
public:
    enum class Duplicates { Ignore, Accept };

    explicit TUniqueStringList(Duplicates mode = Duplicates::Ignore,
                               Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    // Adds the text unless duplicates are ignored and it is present; answers
    // its new index, or -1 when nothing was added.
    int Add(const QString &text);
    int AddObject(const QString &text, void *object);
    int IndexOf(const QString &text) const;
    int Count() const { return int(items_.size()); }
    const QString &operator[](int index) const { return items_[size_t(index)]; }
    QString &operator[](int index) { return items_[size_t(index)]; }
    void *Object(int index) const { return objects_[size_t(index)]; }
    void Clear();
    QStringList ToStringList() const;

private:
    Duplicates mode_;
    Qt::CaseSensitivity cs_;
    std::vector<QString> items_;
    std::vector<void *> objects_;
};

// One 64-bit value, kept as two 32-bit halves.
struct TIntAdapter {
    uint32_t Low = 0;
    uint32_t High = 0;
    int64_t Value() const { return int64_t((uint64_t(High) << 32) | Low); }
    static TIntAdapter From(int64_t v) { return {uint32_t(uint64_t(v)), uint32_t(uint64_t(v) >> 32)}; }
};

class TUniqueIntegerList {
public:
    // Index of an equal element, or a new element appended.
    int AddUnique(int64_t value);
    // Index of the value, -1 when absent.
    int IndexOf(int64_t value) const;
    int Count() const { return int(items_.size()); }
    int64_t operator[](int index) const { return items_[size_t(index)]->Value(); }
private:
    std::vector<std::unique_ptr<TIntAdapter>> items_;
};

struct TCpuInfo {
    QString Name;        // brand text, up to 128 characters
    QString Vendor;      // 12 characters
    int FrequencyMHz = 0;
};

class TUserStringUtils {
public:
    TUserStringUtils() = delete;

    static QString IfThen(bool flag, const QString &a, const QString &b) { return flag ? a : b; }
    // The text in the system ANSI code page, as a stream positioned at 0.
    static QByteArray StringToStream(const QString &text);
    static QString RandomText(int n);
    static QString NewGuidText();
    static QString FormatSize(int64_t bytes, const QString &kb, const QString &mb, const QString &gb);
    static QString SecondsToText(int64_t seconds);
    static int64_t ParseTimeText(const QString &text, QChar separator = QLatin1Char(':'));
    static QString StripMarkers(const QString &text, const QString &start, const QString &end,
                                bool bothRequired);
    static int CompareInt64(int64_t a, int64_t b);
    static bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

    // Image operations (QImage). MIME types such as "image/bmp", "image/jpeg".
    // Answers the index of the writer for the MIME type, -1 when none.
    static int GetEncoderClsid(const QString &mimeType);
    // The image of the stream saved in the MIME type; empty source or an
    // undecodable image gives an empty result.
    static QByteArray ConvertImageStream(const QByteArray &stream, const QString &mimeType, int quality = 0);
    // The image file drawn onto a 32-bit ARGB bitmap of its own size, saved
    // in the MIME type; empty when the file is missing or not a picture.
    static QByteArray ConvertImageFile(const QString &fileName, const QString &mimeType);
    // Height and width; 0 and 0 when there is no decodable picture.
    static QSize GetImageSize(const QByteArray &stream);
    // The file extension of a picture's own format, told by its first bytes:
    // "jpg", "png", "gif", "bmp", "webp" or "tiff"; empty for anything else.
    static QString PictureExtension(const QByteArray &picture);

    static TCpuInfo GetCpuInfo();
};
