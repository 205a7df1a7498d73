#pragma once
// Replacing a file as a whole: the new content goes into a copy in the
// file's own folder, which takes the file's place by one rename once it is
// complete and on disk. The file keeps its mode, owner, group and extended
// attributes; a failure or a kill at any moment leaves the old file as it
// was. On Linux the copy is an unnamed file (O_TMPFILE) that is given a
// hidden name (".NAME.velmora-XXXXXX") only just before the rename, so a
// killed save leaves nothing; where the file system has no unnamed files,
// and on Windows, the copy carries that name from the start. A named copy
// left behind by a killed program is removed the next time the file is
// saved or its folder listed.
//
// Used like QSaveFile: open, write, commit (or cancelWriting).
#include <QFile>
#include <QString>

#include <functional>

// Told, on the saving thread, once a replacement's copy is complete and on
// disk and just before it takes the target's place: the target (still the
// old file) and the copy's current name. A non-empty answer is the reason
// to refuse: the copy is dropped and the target stays as it was.
using TReplaceWitness = std::function<QString(const QString &target, const QString &copyPath)>;

// Installs a witness for the replacements made on this thread while the
// scope lives; scopes nest, the innermost one is told.
class TReplaceWitnessScope {
public:
    explicit TReplaceWitnessScope(TReplaceWitness witness);
    ~TReplaceWitnessScope();
    TReplaceWitnessScope(const TReplaceWitnessScope &) = delete;
    TReplaceWitnessScope &operator=(const TReplaceWitnessScope &) = delete;
    // The witness in force on this thread; empty when none.
    static const TReplaceWitness &Current();

private:
    TReplaceWitness previous_;
};

// While one lives (on any thread), the hidden copies a killed save left are
// looked for once per folder, at the first save there, instead of at every
// save: each look reads the whole folder, which a run over thousands of
// files of one folder would otherwise do thousands of times.
class TStaleCopySweepOnce {
public:
    TStaleCopySweepOnce();
    ~TStaleCopySweepOnce();
    TStaleCopySweepOnce(const TStaleCopySweepOnce &) = delete;
    TStaleCopySweepOnce &operator=(const TStaleCopySweepOnce &) = delete;
};

class TFileReplacement : public QFile {
public:
    explicit TFileReplacement(const QString &target);
    ~TFileReplacement() override;

    // Checks that the target may be replaced, removes stale copies of it and
    // creates the hidden copy. False (with errorString set) when the target
    // may not be written; nothing is created then.
    bool open(OpenMode mode) override;
    // Flushes, syncs, gives the copy the target's identity and renames it
    // over the target. False leaves the target untouched.
    bool commit();
    // Drops the copy; the target stays as it was.
    void cancelWriting();

    QString TargetName() const { return target_; }

    // Appends count bytes of the source from the offset, by a copy inside
    // the kernel where the system offers one. False on a short read or a
    // failed write.
    bool AppendFrom(QFile &source, qint64 from, qint64 count);

    // Empty when the user may replace the file: it exists as a regular file,
    // the user may write it and its folder, and it is not marked read-only
    // (no write permission for anyone counts as read-only, also for root).
    // Otherwise the system's reason ("Permission denied", ...).
    static QString CheckWritable(const QString &target);
    // Removes hidden copies of the file that no running save holds; answers
    // how many went.
    static int RemoveStaleCopies(const QString &target);
    // The same for every file of a folder.
    static int RemoveStaleCopiesInFolder(const QString &folder);
    // True for a name made by this class for a copy of some file.
    static bool IsCopyName(const QString &fileName);

    // Removes the stale copies of the target before a save: those of the
    // file, or of its whole folder once while a TStaleCopySweepOnce lives.
    static void SweepBeforeSave(const QString &target);

    // The system's reason for the latest failed file operation of a save on
    // this thread ("No space left on device"); tag classes keep their own
    // texts, callers that show an error add this one. Cleared by
    // ClearLastReason.
    static QString LastReason();
    static void ClearLastReason();
    static void NoteReason(const QString &reason);

protected:
    // Writes straight to the copy: a short write is an error with the
    // system's reason, not a silent "Unknown error".
    qint64 writeData(const char *data, qint64 length) override;

private:
    bool fail(const QString &reason);
    void removeCopy();
#ifndef Q_OS_WIN
    static int openUnnamedCopy(const QString &folder);
    int openNamedCopy();
    bool nameUnnamedCopy(QString &reason);
#endif

    QString target_;
    QString copyName_;
    int fd_ = -1;
    bool committed_ = false;
};
