/*
 * Gives tests their fixtures, private scratch folders and child processes. Making a ScratchDir
 * comes first: its constructor points environment variables at the scratch files, and code that
 * looks them up later then works there. File helpers report failure through their result, while
 * writeFile() also fails the running test.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace testsupport {

QString dataPath(const QString &relative)
{
    const QString base = QStringLiteral(VELMORA_TEST_DATA);
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

QString binPath(const QString &program)
{
    QString base = qEnvironmentVariable("VELMORA_BIN_DIR");
    // A folder named in the environment at run time wins over the one compiled in.
    if (base.isEmpty())
        base = QStringLiteral(VELMORA_BIN_DIR);
    return program.isEmpty() ? base : base + QLatin1Char('/') + program;
}

ScratchDir::ScratchDir()
{
    // The environment belongs to the whole process, so with several ScratchDir objects the one
    // made last decides. The values stay set after the object is gone.
    qputenv("VELMORA_REGISTRY_FILE", QFile::encodeName(dir_.path() + QStringLiteral("/registry.reg")));
    qputenv("VELMORA_KEY_FILE", QFile::encodeName(dir_.path() + QStringLiteral("/secret.key")));
    // Saves made by a test are journalled in a folder of their own, never in
    // the user's folder, and not among the files the test shows in a window.
    qputenv("VELMORA_UNDO_DIR", QFile::encodeName(journal_.path()));
}

QString ScratchDir::path(const QString &name) const
{
    return name.isEmpty() ? dir_.path() : dir_.path() + QLatin1Char('/') + name;
}

QString ScratchDir::copyFixture(const QString &relative, const QString &newName) const
{
    const QString source = dataPath(relative);
    const QString target = path(newName.isEmpty() ? QFileInfo(source).fileName() : newName);
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return QString();
    // The copy takes over the fixture's permissions; a read-only fixture would otherwise give a
    // file the test cannot save to.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

QString ScratchDir::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString target = path(name);
    EXPECT_TRUE(writeAll(target, bytes)) << qPrintable(target);
    return target;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(QStringLiteral("registry.reg"));
    names.removeAll(QStringLiteral("secret.key"));
    return names;
}

ProcessResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    ProcessResult result;
    QProcess p;
    p.start(program, args);
    // A program that cannot start leaves started false and exitCode at -1.
    if (!p.waitForStarted(10000))
        return result;
    result.started = true;
    p.waitForFinished(timeoutMs);
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    // exitCode() means nothing after a crash, so a crash is reported as -1.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

bool haveProgram(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace testsupport
