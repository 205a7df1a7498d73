#include "platform/unFileReplace.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>

// The parts of a replacement that do not depend on the operating system.

namespace {
// The system's reason for the last refused or failed replacement on this
// thread, for the messages that name it.
thread_local QString lastReason;
thread_local TReplaceWitness witness;

// The folders swept while a TStaleCopySweepOnce lives.
struct TSweptFolders {
    QMutex lock;
    int scopes = 0;
    QSet<QString> folders;
};
TSweptFolders &swept()
{
    static TSweptFolders folders;
    return folders;
}
} // namespace

TStaleCopySweepOnce::TStaleCopySweepOnce()
{
    QMutexLocker lock(&swept().lock);
    ++swept().scopes;
}

TStaleCopySweepOnce::~TStaleCopySweepOnce()
{
    QMutexLocker lock(&swept().lock);
    if (--swept().scopes == 0)
        swept().folders.clear();
}

void TFileReplacement::SweepBeforeSave(const QString &target)
{
    const QString folder = QFileInfo(target).absolutePath();
    {
        QMutexLocker lock(&swept().lock);
        if (swept().scopes == 0) {
            lock.unlock();
            RemoveStaleCopies(target);
            return;
        }
        if (swept().folders.contains(folder))
            return;
        swept().folders.insert(folder);
    }
    RemoveStaleCopiesInFolder(folder);
}

TReplaceWitnessScope::TReplaceWitnessScope(TReplaceWitness next)
    : previous_(std::move(witness))
{
    witness = std::move(next);
}

TReplaceWitnessScope::~TReplaceWitnessScope()
{
    witness = std::move(previous_);
}

const TReplaceWitness &TReplaceWitnessScope::Current()
{
    return witness;
}

TFileReplacement::TFileReplacement(const QString &target)
    : target_(target)
{
}

TFileReplacement::~TFileReplacement()
{
    if (!committed_)
        removeCopy();
}

bool TFileReplacement::fail(const QString &reason)
{
    setErrorString(reason);
    NoteReason(reason);
    return false;
}

QString TFileReplacement::LastReason() { return lastReason; }
void TFileReplacement::ClearLastReason() { lastReason.clear(); }
void TFileReplacement::NoteReason(const QString &reason)
{
    if (!reason.isEmpty())
        lastReason = reason;
}
