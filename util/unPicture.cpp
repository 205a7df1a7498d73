/*
 * Forwards picture operations to an engine object created by a module that is loaded on first use.
 * Each TPicture owns at most one engine; with none it is null, and its calls answer false, an
 * empty value or another null picture. The static queries go straight to the module's function
 * table.
 */
#include "util/unPicture.h"

#include "platform/unModules.h"
#include "util/unPictureModule.h"

namespace {

const TPictureModule *pictureModule()
{
    using Entry = const TPictureModule *(*)();
    // The static initialiser runs once, so a failed load is remembered as null and not tried
    // again.
    static const TPictureModule *module = [] {
        const auto entry = reinterpret_cast<Entry>(platform::ModuleSymbol("pictures", VELMORA_PICTURES_ENTRY));
        return entry ? entry() : nullptr;
    }();
    return module;
}

TPictureEngine *newEngine()
{
    const TPictureModule *module = pictureModule();
    return module ? module->NewPicture() : nullptr;
}

} // namespace

TPicture::TPicture() = default;
TPicture::TPicture(TPictureEngine *engine) : engine_(engine) {}
// Defaulted here rather than in the header, because unique_ptr needs the complete TPictureEngine
// type to delete it.
TPicture::~TPicture() = default;
TPicture::TPicture(TPicture &&) noexcept = default;
TPicture &TPicture::operator=(TPicture &&) noexcept = default;

bool TPicture::LoadFromData(const QByteArray &data)
{
    // A fresh engine replaces the old one before decoding, so a failed load doesn't leave the
    // earlier picture behind.
    engine_.reset(newEngine());
    return engine_ && engine_->LoadFromData(data);
}

bool TPicture::LoadFile(const QString &fileName)
{
    engine_.reset(newEngine());
    return engine_ && engine_->LoadFile(fileName);
}

bool TPicture::IsNull() const
{
    return !engine_ || engine_->IsNull();
}

QSize TPicture::Size() const
{
    return engine_ ? engine_->Size() : QSize();
}

TPicture TPicture::Converted(TPixels pixels) const
{
    return TPicture(engine_ ? engine_->Converted(pixels == TPixels::Argb32) : nullptr);
}

TPicture TPicture::DrawnOnTransparent() const
{
    return TPicture(engine_ ? engine_->DrawnOnTransparent() : nullptr);
}

QByteArray TPicture::Save(const char *format, int quality) const
{
    // IsNull() also covers a missing engine, which makes the dereference valid.
    return IsNull() ? QByteArray() : engine_->Save(format, quality);
}

QList<QByteArray> TPicture::WriterMimeTypes()
{
    const TPictureModule *module = pictureModule();
    return module ? module->WriterMimeTypes() : QList<QByteArray>();
}

QSize TPicture::DeclaredSize(const QByteArray &data)
{
    const TPictureModule *module = pictureModule();
    return module ? module->DeclaredSize(data) : QSize();
}
