// The picture module: TPicture's engine over Qt Gui's QImage and its image
// format plug-ins (see util/unPictureModule.h).
#include "util/unPictureModule.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {

// Holds one QImage behind the TPictureEngine interface. Converted and DrawnOnTransparent leave it
// as it is and return a new engine, which nothing here keeps, so the caller has to own it.
class TQImageEngine final : public TPictureEngine {
public:
    TQImageEngine() = default;
    explicit TQImageEngine(QImage image) : image_(std::move(image)) {}

    bool LoadFromData(const QByteArray &data) override { return image_.loadFromData(data) && !image_.isNull(); }
    bool LoadFile(const QString &fileName) override { return image_.load(fileName) && !image_.isNull(); }
    bool IsNull() const override { return image_.isNull(); }
    QSize Size() const override { return image_.size(); }

    TPictureEngine *Converted(bool argb) const override
    {
        // ARGB32 keeps transparency, RGB32 drops it.
        return new TQImageEngine(image_.convertToFormat(argb ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    }

    TPictureEngine *DrawnOnTransparent() const override
    {
        QImage bitmap(image_.size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so they are cleared before the image is drawn over
        // them.
        bitmap.fill(Qt::transparent);
        {
            // The block ends the painter before the bitmap it paints on is moved away.
            QPainter painter(&bitmap);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(0, 0, image_);
        }
        return new TQImageEngine(std::move(bitmap));
    }

    // An empty array means failure, whether of the buffer or of the image writer.
    QByteArray Save(const char *format, int quality) const override
    {
        QByteArray out;
        QBuffer buffer(&out);
        if (!buffer.open(QIODevice::WriteOnly) || !image_.save(&buffer, format, quality))
            return QByteArray();
        return out;
    }

private:
    QImage image_;
};

TPictureEngine *newPicture()
{
    return new TQImageEngine;
}

QList<QByteArray> writerMimeTypes()
{
    return QImageWriter::supportedMimeTypes();
}

// Asks the reader for the size without decoding the pixels; the result is invalid when the size
// cannot be read.
QSize declaredSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

// The order must match the fields of TPictureModule.
const TPictureModule kModule = {newPicture, writerMimeTypes, declaredSize};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name. The table is static
// and must not be freed.
extern "C" Q_DECL_EXPORT const TPictureModule *VelmoraPicturesV1()
{
    return &kModule;
}
