#pragma once
// Independent readers used as oracles: mutagen (through Debian's python3),
// ffprobe and ffmpeg's decoded-audio checksum.
#include "support/TestSupport.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace oracle {

inline QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3");
}

// Runs a python script with the arguments; answers its standard output.
inline QString py(const QString &script, const QStringList &args)
{
    const testsupport::ProcessResult r = testsupport::run(python(), QStringList{QStringLiteral("-c"), script} + args);
    return QString::fromUtf8(r.out).trimmed();
}

inline QString audioMd5(const QString &file)
{
    const testsupport::ProcessResult r = testsupport::run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                   QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                   QStringLiteral("md5"), QStringLiteral("-")});
    return r.exitCode == 0 ? QString::fromUtf8(r.out).trimmed() : QString();
}

// One ffprobe entry, e.g. "format=duration" or "stream=sample_rate".
inline QString probe(const QString &file, const QString &entry)
{
    const testsupport::ProcessResult r = testsupport::run(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                    QStringLiteral("a:0"), QStringLiteral("-show_entries"), entry,
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), file});
    return QString::fromUtf8(r.out).trimmed();
}

} // namespace oracle
