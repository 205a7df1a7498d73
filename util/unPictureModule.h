#pragma once
// The contract between the program and its picture module.
//
// Decoding and encoding pictures takes Qt Gui, which brings its window-system,
// font and GL libraries with it. It lives in the module "velmora-pictures"
// (util/pictures/), loaded the first time a picture is decoded or encoded
// (platform/unModules.h), so reading tags never loads it. TPicture
// (util/unPicture.h) is the program's side. Both sides come from this tree
// and the same compiler, so the interfaces are plain C++.
#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

// One decoded picture; see TPicture for the meaning of each call.
class TPictureEngine {
public:
    virtual ~TPictureEngine() = default;
    virtual bool LoadFromData(const QByteArray &data) = 0;
    virtual bool LoadFile(const QString &fileName) = 0;
    virtual bool IsNull() const = 0;
    virtual QSize Size() const = 0;
    // A new picture: the pixels in 32-bit ARGB (argb) or RGB.
    virtual TPictureEngine *Converted(bool argb) const = 0;
    // A new picture: this one drawn onto a transparent 32-bit ARGB picture
    // of its own size.
    virtual TPictureEngine *DrawnOnTransparent() const = 0;
    virtual QByteArray Save(const char *format, int quality) const = 0;
};

struct TPictureModule {
    TPictureEngine *(*NewPicture)();
    // MIME types of the picture formats that can be written, in Qt's order.
    QList<QByteArray> (*WriterMimeTypes)();
    // The size a picture stream declares, read without decoding it.
    QSize (*DeclaredSize)(const QByteArray &data);
};

// The one exported symbol of the module; its number changes with the
// interfaces above.
#define VELMORA_PICTURES_ENTRY "VelmoraPicturesV1"
extern "C" const TPictureModule *VelmoraPicturesV1();
