/*
 * Plans new paths for files from a name pattern and then renames them on disk. PlanRenames builds
 * one step per file with planOne, which fits each part of the path to the rules of the folder it
 * goes into; markCollisions then compares the steps with each other and with the disk. A step that
 * cannot go ahead carries a Problem text, and ApplyRenames renames nothing while one is set.
 * Otherwise it makes missing folders, renames without replacing, and records each rename in the
 * undo journal.
 */
#include "batch/unRenamePlan.h"

#include "batch/unNamePattern.h"
#include "batch/unUndoJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace {
const QChar kReplacement = QLatin1Char('_');

// The nearest folder of the path that exists.
QString existingAncestor(QString folder)
{
    // statfs and pathconf need a path that exists, but a plan may name folders still to be made:
    // with only /music there, /music/New/Album gives /music. The root is its own parent, which
    // ends the loop.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).path();
        if (up == folder)
            break;
        folder = up;
    }
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

long nameMaxBytes(const QString &folder)
{
#ifndef Q_OS_WIN
    const long max = ::pathconf(QFile::encodeName(existingAncestor(folder)).constData(), _PC_NAME_MAX);
    if (max > 0)
        return max;
#endif
    return 255;
}

bool isWindowsReserved(const QString &name)
{
    // The device name counts up to the first dot, so con.mp3 is reserved as well.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QSet<QString> devices = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                          QStringLiteral("NUL")};
    if (devices.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem[3] >= QLatin1Char('1') && stem[3] <= QLatin1Char('9');
}

// Paths compared as the file system compares names: Windows file systems
// ignore case.
QString collisionKey(const QString &path, TNameRules rules)
{
    const QString clean = QDir::cleanPath(path);
    return rules == TNameRules::Windows ? clean.toCaseFolded() : clean;
}

// The new path of one file, or the problem that keeps it from having one.
TRenameStep planOne(const QString &oldPath, const TTagValues &values, const QString &pattern)
{
    TRenameStep step{oldPath, oldPath, QString()};
    const QFileInfo old(oldPath);
    const QStringList parts = ExpandPatternParts(pattern, values);
    if (parts.isEmpty()) {
        step.Problem = QStringLiteral("the pattern gives no name");
        return step;
    }
    QString path = pattern.trimmed().startsWith(QLatin1Char('/')) ? QString() : old.absolutePath();
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        // Added before the checks so that the extension counts towards the length. Only the last
        // suffix is kept: a.tar.gz keeps gz.
        if (i == parts.size() - 1 && !old.suffix().isEmpty())
            part += QLatin1Char('.') + old.suffix();
        const QString folder = path.isEmpty() ? QStringLiteral("/") : path;
        part = SafeFileName(part, NameRulesForFolder(folder));
        // An empty title leaves just ".mp3", which is why a leading dot is refused along with an
        // empty part.
        if (part.isEmpty() || part.startsWith(QLatin1Char('.'))) {
            step.Problem = QStringLiteral("the pattern gives an empty name (a field is empty)");
            return step;
        }
        // Measured in UTF-8 bytes, not characters: "é" counts as two.
        if (part.toUtf8().size() > nameMaxBytes(folder)) {
            step.Problem = QStringLiteral("the name is longer than the file system takes: ") + part;
            return step;
        }
        path += QLatin1Char('/') + part;
    }
    step.NewPath = QDir::cleanPath(path);
    return step;
}

bool sameFile(const QString &a, const QString &b)
{
#ifndef Q_OS_WIN
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    return QFileInfo(a).canonicalFilePath().compare(QFileInfo(b).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

// Refuses paths that two files would take, and paths of files already there.
void markCollisions(QVector<TRenameStep> &plan)
{
    QHash<QString, int> taken;
    for (int i = 0; i < plan.size(); ++i) {
        TRenameStep &step = plan[i];
        // A file that keeps its path claims no key; another step aiming at that path is caught by
        // the exists test below.
        if (!step.Problem.isEmpty() || step.NewPath == QDir::cleanPath(step.OldPath))
            continue;
        const QString key = collisionKey(step.NewPath, NameRulesForFolder(QFileInfo(step.NewPath).path()));
        const auto other = taken.constFind(key);
        if (other != taken.constEnd()) {
            step.Problem = QStringLiteral("another file gets the same name: ") + plan[*other].OldPath;
            // The first claimant is marked too, and keeps its key so that a third file collides as
            // well.
            if (plan[*other].Problem.isEmpty())
                plan[*other].Problem = QStringLiteral("another file gets the same name: ") + step.OldPath;
            continue;
        }
        taken.insert(key, i);
        // Tests the disk as it is now: moving a to b is refused while b exists, even if the plan
        // also moves b away. sameFile lets a case-only rename through.
        if (QFileInfo::exists(step.NewPath) && !sameFile(step.NewPath, step.OldPath))
            step.Problem = QStringLiteral("a file of that name exists already");
    }
}

// Renames without replacing anything; the system's reason on failure.
QString renameNoReplace(const QString &from, const QString &to)
{
#ifndef Q_OS_WIN
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return QString();
    // EINVAL and ENOSYS mean the file system or kernel cannot do the no-replace rename; the code
    // below then does the check itself, since plain rename replaces an existing target.
    if (errno != EINVAL && errno != ENOSYS)
        return QString::fromLocal8Bit(std::strerror(errno));
#endif
    // A case-only rename on a file system that ignores case names the file itself.
    if (QFileInfo::exists(to) && !sameFile(from, to))
        return QString::fromLocal8Bit(std::strerror(EEXIST));
    if (::rename(a.constData(), b.constData()) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
#else
    if (QFile::rename(from, to))
        return QString();
    return QStringLiteral("the file cannot be renamed");
#endif
}

// Makes the missing folders of the path; answers the ones made, innermost
// last, so a failed rename can take them away again.
QStringList makeFolders(const QString &folder, QString &reason)
{
    QStringList made;
    QString missing = folder;
    QStringList chain;
    // Collects the missing folders outermost first, since mkdir makes one level at a time: for
    // /m/A/B with only /m there, /m/A and then /m/A/B.
    while (!QFileInfo(missing).exists()) {
        chain.prepend(missing);
        missing = QFileInfo(missing).path();
    }
    for (const QString &dir : chain) {
        if (!QDir().mkdir(dir)) {
            reason = QStringLiteral("the folder cannot be made: ") + dir;
            break;
        }
        made.append(dir);
    }
    return made;
}

void removeFolders(const QStringList &made)
{
    // Innermost first, because rmdir takes only empty folders; one that has gained other content
    // stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        QDir().rmdir(*it);
}
} // namespace

TNameRules NameRulesForFolder(const QString &folder)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(folder);
    return TNameRules::Windows;
#else
    struct statfs fs {};
    if (::statfs(QFile::encodeName(existingAncestor(folder)).constData(), &fs) != 0)
        return TNameRules::Posix;
    // The cast matters where f_type is a signed 32-bit type: 0xFF534D42 and 0xFE534D42 would read
    // as negative there without it.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:       // vfat, msdos
    case 0x2011BAB0:   // exfat
    case 0x5346544e:   // ntfs
    case 0x65735546:   // fuse (ntfs-3g, exfat-fuse)
    case 0xFF534D42:   // cifs
    case 0xFE534D42:   // smb2
    case 0x517B:       // smb
        return TNameRules::Windows;
    default:
        return TNameRules::Posix;
    }
#endif
}

QString SafeFileName(const QString &name, TNameRules rules)
{
    QString out = name;
    for (QChar &c : out) {
        const bool refused = c == QLatin1Char('/') || c.unicode() == 0
            || (rules == TNameRules::Windows
                && (c.unicode() < 0x20 || QStringLiteral("<>:\"\\|?*").contains(c)));
        if (refused)
            c = kReplacement;
    }
    if (rules == TNameRules::Windows) {
        // "Live.. " becomes "Live"; a part of dots and spaces alone ends up empty, which planOne
        // refuses.
        while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        // The mark goes before the first dot, because that is where the device name ends: con.mp3
        // becomes con_.mp3 and NUL becomes NUL_.
        if (isWindowsReserved(out))
            out.insert(int(out.indexOf(QLatin1Char('.')) < 0 ? out.size() : out.indexOf(QLatin1Char('.'))), kReplacement);
    }
    // These would name the folder itself or its parent rather than a new entry.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out = kReplacement;
    return out;
}

QVector<TRenameStep> PlanRenames(const QVector<QPair<QString, TTagValues>> &files, const QString &pattern)
{
    QVector<TRenameStep> plan;
    plan.reserve(files.size());
    for (const auto &file : files)
        plan.append(planOne(file.first, file.second, pattern));
    markCollisions(plan);
    return plan;
}

bool PlanIsClean(const QVector<TRenameStep> &plan)
{
    for (const TRenameStep &step : plan)
        if (!step.Problem.isEmpty())
            return false;
    return true;
}

TBatchReport ApplyRenames(const QVector<TRenameStep> &plan, TUndoJournal *journal)
{
    TBatchReport report;
    // One problem holds back the whole plan: the steps with problems are listed, Done stays 0 and
    // no undo batch is opened.
    if (!PlanIsClean(plan)) {
        for (const TRenameStep &step : plan)
            if (!step.Problem.isEmpty())
                report.Failures.append({step.OldPath, step.Problem});
        return report;
    }
    TUndoJournal &undo = journal ? *journal : TUndoJournal::Shared();
    TUndoBatch batch(undo, QStringLiteral("Rename %1 files").arg(plan.size()));
    for (const TRenameStep &step : plan) {
        // A file already in place counts as done and gets no undo record.
        if (QDir::cleanPath(step.NewPath) == QDir::cleanPath(step.OldPath)) {
            ++report.Done;
            continue;
        }
        QString reason;
        const QStringList made = makeFolders(QFileInfo(step.NewPath).path(), reason);
        if (reason.isEmpty())
            reason = renameNoReplace(step.OldPath, step.NewPath);
        if (!reason.isEmpty()) {
            // Takes away just the folders made for this step; the remaining steps still run.
            removeFolders(made);
            report.Failures.append({step.OldPath, reason});
            continue;
        }
        ++report.Done;
        const QString unrecorded = undo.RecordRename(step.OldPath, step.NewPath);
        // The rename has happened by now, so the file stays counted as done and is named here by
        // its new path.
        if (!unrecorded.isEmpty())
            report.Failures.append({step.NewPath, QStringLiteral("renamed, but not recorded for undo: ") + unrecorded});
    }
    return report;
}
