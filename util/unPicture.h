#pragma once
// A decoded picture: cover art read from a tag, a picture file to add, a
// picture re-encoded for a format that needs another one. The decoding and
// encoding happen in the picture module (util/unPictureModule.h), loaded by
// the first picture; when it cannot be loaded every picture reads as not a
// picture.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>

class TPictureEngine;

class TPicture {
public:
    enum class TPixels { Argb32, Rgb32 };

    TPicture();
    ~TPicture();
    TPicture(TPicture &&) noexcept;
    TPicture &operator=(TPicture &&) noexcept;

    // False (and a null picture) when the bytes or the file are no picture.
    bool LoadFromData(const QByteArray &data);
    bool LoadFile(const QString &fileName);
    bool IsNull() const;
    QSize Size() const;

    // The picture with its pixels in another layout.
    TPicture Converted(TPixels pixels) const;
    // The picture drawn (smoothly scaled pixels) onto a transparent 32-bit
    // ARGB picture of the same size.
    TPicture DrawnOnTransparent() const;
    // The picture encoded as "BMP", "PNG", "JPEG", ...; quality -1 is the
    // encoder's default. Empty on a failure.
    QByteArray Save(const char *format, int quality = -1) const;

    static QList<QByteArray> WriterMimeTypes();
    // The size the stream declares; an invalid size when it is no picture.
    static QSize DeclaredSize(const QByteArray &data);

private:
    explicit TPicture(TPictureEngine *engine);
    std::unique_ptr<TPictureEngine> engine_;
};
