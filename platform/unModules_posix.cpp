/*
 * Finds a module by trying a list of folders in order and answers the symbol from the first
 * library that loads and has it. A candidate that fails does not end the search; its reason
 * replaces the earlier one, and the last reason is reported when no folder answers.
 */
#include "platform/unModules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace platform {

namespace {

QStringList moduleFolders()
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString programFolder = QFileInfo(program).absolutePath();
    QStringList folders{programFolder};
#ifdef VELMORA_BUILD_DIR
    const QString build = QDir(QStringLiteral(VELMORA_BUILD_DIR)).canonicalPath();
    // The added '/' keeps a build folder "/src/out" from matching a program in "/src/out2".
    if (!build.isEmpty() && program.startsWith(build + QLatin1Char('/')))
        folders.append(build);
#endif
#ifdef VELMORA_MODULE_DIR
    folders.append(QStringLiteral(VELMORA_MODULE_DIR));
#endif
    return folders;
}

} // namespace

void *ModuleSymbol(const char *module, const char *symbol, QString *error)
{
    const QString file = QStringLiteral("libvelmora-%1.so").arg(QLatin1String(module));
    QString reason = QStringLiteral("%1 not found").arg(file);
    for (const QString &folder : moduleFolders()) {
        const QString path = folder + QLatin1Char('/') + file;
        if (!QFileInfo::exists(path))
            continue;
        // Loaded once per process: dlopen answers the same handle again.
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            reason = QString::fromLocal8Bit(dlerror());
            continue;
        }
        // The handle is not closed, so the address stays valid after the return.
        if (void *address = dlsym(handle, symbol))
            return address;
        reason = QStringLiteral("%1 has no %2").arg(path, QLatin1String(symbol));
    }
    if (error)
        *error = reason;
    return nullptr;
}

} // namespace platform
