// The whole window driven by random but reproducible input: clicks on
// cells, the tree, panels and toolbar; typing, Enter, Esc, arrows, the
// function keys and shortcuts; the options dialog and its pages, the
// language switch, the picture and lyrics buttons, closing and opening the
// window again. It passes when nothing crashes or hangs and no file changed
// that no edit was typed for.
//
// VELMORA_MONKEY_SECONDS sets the budget (60 by default), VELMORA_MONKEY_SEED
// the seed (a fixed one by default, so a failure can be run again).
#include "support/Oracles.h"
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "app/unLanguage.h"
#include "app/unMainForm.h"
#include "app/unOptions.h"
#include "app/unTagPanel.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>

using testsupport::ScratchDir;
using testsupport::storeString;

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_monkey";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // The language folder is set in the environment before the application and any window
        // exist, so that the window finds the project's own language files.
        qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../lang"))));
        return new QApplication(argc, argv);
    }();
    return instance;
}

// An unset variable and one that is not a number both give the fallback. A plain 0 is taken as it
// is: with a budget of 0 seconds the main loop runs no action.
int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The last actions, printed when the run fails or hangs.
class TActionLog {
public:
    void Add(const QString &text)
    {
        // The window's thread adds lines while the watchdog's thread may be printing them, so both
        // take the lock.
        std::lock_guard lock(mutex_);
        lines_.push_back(text.toStdString());
        // Keeps the last 60 lines while the count goes on: after the 61st action the first line is
        // gone and the count is 61.
        if (lines_.size() > 60)
            lines_.pop_front();
        ++count_;
    }
    void Print() const
    {
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "last actions (of %d):\n", count_.load());
        for (const std::string &line : lines_)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    int Count() const { return count_.load(); }

private:
    // Mutable, so that Print can lock it although it is const.
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    // Atomic, so that Count can read it without taking the lock.
    std::atomic<int> count_{0};
};

// Aborts the run, with the last actions, when no action finishes in time.
class TWatchdog {
public:
    // The log is held by reference and read from the watchdog's thread, so it must outlive the
    // watchdog.
    TWatchdog(TActionLog &log, int seconds) : log_(log), limit_(seconds)
    {
        // The first beat comes before the thread starts; with lastBeat_ still 0 the first look at
        // the clock could already pass the limit.
        Beat();
        thread_ = std::thread([this] {
            // Looks five times a second, so a hang is noticed at most about 200 ms after the
            // limit. With a limit of 60 that is 60000 ms without a beat.
            while (!quit_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (now() - lastBeat_.load() > limit_ * 1000) {
                    std::fprintf(stderr, "monkey: no action finished for %d s: the window hangs\n", limit_);
                    log_.Print();
                    std::fflush(stderr);
                    // The hanging thread cannot be unwound from here, so the process ends. The
                    // abort raises SIGABRT, which the test routes to printActionsAndDie; Print has
                    // released the log's lock by then.
                    std::abort();
                }
            }
        });
    }
    ~TWatchdog()
    {
        // The thread must be told to stop and then joined, because destroying a std::thread that
        // is still joinable terminates the process. The join can take as long as one 200 ms sleep.
        quit_ = true;
        thread_.join();
    }
    void Beat() { lastBeat_ = now(); }

private:
    static int64_t now()
    {
        // The steady clock is not moved by changes of the system time, so such a change cannot
        // look like a hang.
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    TActionLog &log_;
    int limit_;
    std::atomic<int64_t> lastBeat_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// A file that cannot be opened gives a fixed text of ten bytes. A SHA-256 result has 32, so a file
// that vanished or became unreadable never matches its earlier hash.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("unreadable");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

class Monkey : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        seed = unsigned(envNumber("VELMORA_MONKEY_SEED", 20261217));
        seconds = envNumber("VELMORA_MONKEY_SECONDS", 60);
        // Seeded before the first random choice, and printed, so that a failing run can be started
        // again with the same number.
        random.seed(seed);
        std::printf("monkey: seed %u, %d s\n", seed, seconds);
        std::fflush(stdout);

        root = scratch.path(QStringLiteral("music"));
        sub = root + QStringLiteral("/more");
        QDir().mkpath(sub);
        QDir().mkpath(scratch.path(QStringLiteral("out")));
        // Pairs of a fixture and its place in the scratch folder: eleven files go into the start
        // folder and three into the subfolder. Both folders were created above, as the copy needs
        // them.
        const std::pair<const char *, const char *> fixtures[] = {
            {"mainwin/cover.mp3", "music/01 cover.mp3"},   {"mainwin/cover.flac", "music/02 cover.flac"},
            {"mainwin/cover.ogg", "music/03 cover.ogg"},   {"mp3/tagged_full.mp3", "music/04 full.mp3"},
            {"mp3/vbr_stereo.mp3", "music/05 vbr.mp3"},     {"wav/tagged.wav", "music/06 tagged.wav"},
            {"mp4/tagged.m4a", "music/07 tagged.m4a"},     {"wma/tagged.wma", "music/08 tagged.wma"},
            {"mpc/sv8_tagged.mpc", "music/09 tagged.mpc"}, {"ape/new_3990.ape", "music/10 new.ape"},
            {"aac/adts_id3.aac", "music/11 adts.aac"},     {"flac/tagged.flac", "music/more/12 tagged.flac"},
            {"ogg/tagged.ogg", "music/more/13 tagged.ogg"}, {"mp3/tagged_v1only.mp3", "music/more/14 v1.mp3"},
        };
        for (const auto &[from, to] : fixtures)
            ASSERT_TRUE(QFile::copy(testsupport::dataPath(QString::fromLatin1(from)), scratch.path(QString::fromLatin1(to))))
                << from;
        for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            // Paths are cleaned here and in editTargets, because the sets compare them as plain
            // strings.
            const QString path = QDir::cleanPath(it.next());
            // QFile::copy takes over the permissions of the source, so a read-only fixture would
            // give a copy that no edit could be saved to.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
            // The hash is taken before a window exists. The size of the map after this line
            // decides what is watched: the 2nd, 4th and so on up to the 14th file, seven in all.
            before[path] = fileHash(path);
            // Every other file is watched: it is never edited.
            if (before.size() % 2 == 0)
                watched.insert(path);
        }
        // Notes which files mutagen can read to begin with, so that a file it never understood is
        // not blamed on an edit at the end. Without mutagen the set stays empty.
        if (oracle::haveMutagen())
            for (const auto &[path, hash] : before)
                if (oracle::read(path).value(QStringLiteral("readable")).toBool())
                    readableBefore.insert(path);
        picture = testsupport::dataPath(QStringLiteral("mainwin/new_cover.png"));
        lyrics = testsupport::dataPath(QStringLiteral("mainwin/lyrics_utf8.txt"));
        // Stored before the first window is opened, which picks up its folder and language from
        // here.
        storeString(QStringLiteral("SavedFolderPath"), root);
        storeString(QStringLiteral("Language"), QStringLiteral("English"));
    }

    // --- the window ---------------------------------------------------------------

    void openWindow()
    {
        // Every new window needs its hooks set again, since closeWindow destroys the old one along
        // with them.
        fm = std::make_unique<Tfm>();
        // The hooks take the place of file dialogs, message boxes and the browser, which the test
        // could not operate. Their answers are random, so refusals and failures are exercised too.
        fm->ChooseFile = [this](Tfm::TFileDialogKind kind) { return chooseFile(kind); };
        fm->ShowErrorMessage = [this](const QString &text) { log.Add(QStringLiteral("  message: ") + text.left(80)); };
        fm->OpenUrl = [this](const QUrl &url) {
            log.Add(QStringLiteral("  open: ") + url.toString());
            return chance(50);
        };
        fm->resize(1100, 750);
        fm->show();
        // Without an active window there would be no focus widget, and the keys and edit checks
        // depend on it.
        QApplication::setActiveWindow(fm.get());
        // The result is not checked: if loading takes longer than this, the monkey goes on with a
        // list that is still filling.
        QTest::qWaitFor([this] { return fm->MusicModel()->Loaded(); }, 20000);
    }

    void closeWindow()
    {
        fm->close();
        // Events that closing has queued run while the window still exists; the second round below
        // handles what its destruction leaves behind. After the reset fm is null until openWindow
        // is called.
        QApplication::processEvents();
        fm.reset();
        QApplication::processEvents();
    }

    QString chooseFile(Tfm::TFileDialogKind kind)
    {
        // A quarter of the choices are cancelled. For a picture this leaves 60 percent that get
        // the image and 15 percent that get the text file.
        if (chance(25))
            return QString();   // cancelled
        switch (kind) {
        case Tfm::TFileDialogKind::OpenPicture: return chance(80) ? picture : lyrics;   // the second is no picture
        case Tfm::TFileDialogKind::OpenLyrics: return lyrics;
        // Saved files go to "out", beside the music folder and not in it, so they never mix with
        // the files whose hashes are compared.
        case Tfm::TFileDialogKind::SavePicture: return scratch.path(QStringLiteral("out/cover"));
        case Tfm::TFileDialogKind::SaveLyrics: return scratch.path(QStringLiteral("out/lyrics.txt"));
        }
        return QString();
    }

    // --- random choices -----------------------------------------------------------------

    bool chance(int percent) { return int(random() % 100) < percent; }
    // Gives 0 to count - 1, and 0 for an empty range, so callers have to test for emptiness
    // themselves. All choices draw from the same generator, so adding or removing a call changes
    // the rest of the run for a given seed.
    int pick(int count) { return count > 0 ? int(random() % unsigned(count)) : 0; }
    // The vector must not be empty, since pick would answer 0 and there is no item 0. The
    // reference points into the vector and is valid as long as it is.
    template <typename T>
    const T &pickOf(const std::vector<T> &items) { return items[size_t(pick(int(items.size())))]; }

    // --- what may change ---------------------------------------------------------------

    QString rowPath(const QModelIndex &viewIndex) const
    {
        if (!viewIndex.isValid())
            return QString();
        // The view's rows are sorted and filtered, so the index has to go through the proxy before
        // its row number means anything in the model.
        const QModelIndex source = fm->MusicView()->mapToSource(viewIndex);
        return source.isValid() ? fm->MusicModel()->Row(source.row()).Path : QString();
    }

    // The files an edit now would reach: the focused one and the one of an
    // open in-place edit; from the tag panel, every selected one.
    QStringList editTargets() const
    {
        QStringList paths;
        // The in-place edit may belong to a row that is no longer the current one, so both are
        // asked. Empty paths are left out, and a path may appear twice, which does not matter to
        // callers that look it up in a set.
        for (const QString &path : {rowPath(fm->elvMusicFiles->currentIndex()),
                                    rowPath(QModelIndex(fm->InplaceEditor()->EditItem))})
            if (!path.isEmpty())
                paths << QDir::cleanPath(path);
        QWidget *focus = QApplication::focusWidget();
        // With the focus in the tag panel an edit applies to the whole selection, not just to the
        // current row.
        if (focus && fm->TagPanel->isAncestorOf(focus))
            for (const QModelIndex &index : fm->elvMusicFiles->selectionModel()->selectedRows())
                paths << QDir::cleanPath(rowPath(index));
        return paths;
    }

    // Watched files are never edited, so however long the run, they must
    // come out as they went in.
    bool mayEdit() const
    {
        // A single watched file among the targets blocks the whole edit, since a tag panel edit
        // would reach it along with the others. Without any target the edit is allowed.
        for (const QString &path : editTargets())
            if (watched.count(path))
                return false;
        return true;
    }

    // An edit is on its way: its files may change from now on.
    void markEdited()
    {
        // Watched files are left out even here, because closing the window calls this without
        // asking mayEdit first. A marked file stays marked for the rest of the run.
        for (const QString &path : editTargets())
            if (!watched.count(path))
                edited.insert(path);
    }

    bool focusInTextBox() const
    {
        // Without a focus widget the casts get null and give null, so the answer is false.
        QWidget *focus = QApplication::focusWidget();
        return qobject_cast<QLineEdit *>(focus) || qobject_cast<QAbstractSpinBox *>(focus)
               || qobject_cast<QPlainTextEdit *>(focus);
    }

    void checkFiles(const char *when)
    {
        for (const auto &[path, hash] : before) {
            // Files an edit may have reached are free to change; the others must still have the
            // hash taken in SetUp.
            if (edited.count(path))
                continue;
            EXPECT_EQ(fileHash(path), hash) << when << ": " << path.toStdString() << " changed without an edit (seed "
                                            << seed << ")";
            if (fileHash(path) != hash) {
                log.Print();
                // Marking the file keeps later checks quiet about it. It then also counts as
                // edited in the mutagen check at the end.
                edited.insert(path);   // reported once
            }
        }
    }

    // --- the actions ---------------------------------------------------------------------

    QWidget *keyTarget() const
    {
        // Keys go to the window itself when nothing has the focus, so there is always a receiver.
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : fm.get();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Counts every plain key as typing except a few that leave the text alone. This is
        // deliberately wide: Left or Home changes nothing, yet it is treated as an edit.
        const bool typing = modifiers == Qt::NoModifier && k != Qt::Key_Escape && k != Qt::Key_Up && k != Qt::Key_Down
                            && k != Qt::Key_Return && k != Qt::Key_Tab;
        // Of the control shortcuts, paste and cut are the ones that change text.
        const bool pasting = (modifiers & Qt::ControlModifier) && (k == Qt::Key_V || k == Qt::Key_X);
        if ((typing || pasting) && focusInTextBox()) {
            // The key is dropped without a log entry. For example, Delete in a text box while a
            // watched file is selected is never sent.
            if (!mayEdit())
                return;
            // Marked before the key is sent, because the key itself may already write the file.
            markEdited();
        }
        log.Add(QStringLiteral("key %1 %2 to %3")
                    .arg(QKeySequence(k).toString())
                    .arg(int(modifiers), 0, 16)
                    .arg(keyTarget()->objectName().isEmpty() ? QString::fromLatin1(keyTarget()->metaObject()->className())
                                                             : keyTarget()->objectName()));
        QTest::keyClick(keyTarget(), k, modifiers);
    }

    void typeText()
    {
        // The last three letters are outside ASCII, so text that needs an encoding gets into the
        // tags.
        static const QString letters = QStringLiteral("abcXYZ 019-\u00E4\u00DF\u00E9");
        QString text;
        // The length is drawn once, before the loop, and lies between 1 and 6.
        for (int i = 0, n = 1 + pick(6); i < n; ++i)
            text += letters.at(pick(int(letters.size())));
        if (focusInTextBox()) {
            if (!mayEdit())
                return;
            markEdited();
        }
        log.Add(QStringLiteral("type \"%1\"").arg(text));
        // The receiver is asked for again with each character, since a key can move the focus.
        for (const QChar c : text) {
            // QTest knows keys of ASCII characters only; the others go as text.
            if (c.unicode() < 0x80)
                QTest::keyClick(keyTarget(), c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, keyTarget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    void clickCell()
    {
        QTreeView *list = fm->elvMusicFiles;
        const int rows = list->model()->rowCount();
        if (rows == 0)
            return;
        const QModelIndex index = list->model()->index(pick(rows), pick(list->model()->columnCount()));
        // A row outside the visible part would give a rectangle beyond the viewport, and the click
        // would miss it.
        list->scrollTo(index);
        const QRect rect = list->visualRect(index);
        // The column is picked from all columns, hidden ones included; those have no valid
        // rectangle and are skipped.
        if (!rect.isValid())
            return;
        // Ctrl gets 10 percent; Shift gets 8 percent of the remaining 90, which is about 7 in 100
        // clicks.
        const Qt::KeyboardModifiers modifiers =
            chance(10) ? Qt::ControlModifier : (chance(8) ? Qt::ShiftModifier : Qt::NoModifier);
        log.Add(QStringLiteral("click cell %1,%2 mod %3").arg(index.row()).arg(index.column()).arg(int(modifiers), 0, 16));
        if (chance(10))
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
        else
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    void clickTree()
    {
        QTreeView *tree = fm->treeFilesStructure;
        // The tree shows the file system through a filter. The folder is looked up in the source
        // model and mapped back to the index the tree knows.
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        auto *files = proxy ? qobject_cast<QFileSystemModel *>(proxy->sourceModel()) : nullptr;
        if (!files)
            return;
        // Only the scratch folders: the monkey never browses the machine.
        const QModelIndex index = proxy->mapFromSource(files->index(chance(50) ? root : sub));
        if (!index.isValid())
            return;
        tree->scrollTo(index);
        const QRect rect = tree->visualRect(index);
        // The node can still be out of sight after scrolling, and a click at its centre would then
        // land outside the viewport.
        if (!rect.isValid() || !tree->viewport()->rect().contains(rect.center()))
            return;
        log.Add(QStringLiteral("click tree %1").arg(index.data().toString()));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    void trigger(QAction *action, bool edits = false)
    {
        // Follows what a user can do: a disabled or hidden command is passed over without a log
        // entry.
        if (!action || !action->isEnabled() || !action->isVisible())
            return;
        // Callers pass true for commands that change the tags of a file, which then go through the
        // same check and marking as typing.
        if (edits) {
            if (!mayEdit())
                return;
            markEdited();
        }
        log.Add(QStringLiteral("trigger %1").arg(action->objectName()));
        action->trigger();
    }

    void clickPanels()
    {
        // Twelve equally likely choices. New and deleted pictures, opened lyrics, cut and paste
        // count as edits; saving, paging and copying do not touch the music files.
        switch (pick(12)) {
        case 0: trigger(fm->btnNewPicture, true); break;
        case 1: trigger(fm->btnDeletePicture, true); break;
        case 2: trigger(fm->btnSavePicture); break;
        case 3: trigger(fm->btnPrevPicture); break;
        case 4: trigger(fm->btnNextPicture); break;
        case 5: trigger(fm->btnOpenLyrics, true); break;
        case 6: trigger(fm->btnSaveLyrics); break;
        case 7: trigger(fm->actCutText, true); break;
        case 8: trigger(fm->actCopyText); break;
        case 9: trigger(fm->actPasteText, true); break;
        case 10:
            if (fm->Memo->isVisible()) {
                log.Add(QStringLiteral("click lyrics box"));
                // The text box is a scroll area, which gets its mouse events through the viewport.
                // The point lies between 5 and 64 across and 5 and 44 down.
                QTest::mouseClick(fm->Memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(5 + pick(60), 5 + pick(40)));
            }
            break;
        case 11:
            if (fm->Image->isVisible()) {
                log.Add(QStringLiteral("click picture"));
                QTest::mouseClick(fm->Image, Qt::LeftButton, Qt::NoModifier, fm->Image->rect().center());
            }
            break;
        }
    }

    void clickToolbar()
    {
        // A command here may open a modal dialog, and trigger then does not return until
        // answerDialogs has closed it. Exit is not in the list; windows are closed in oneAction,
        // which opens a new one.
        const std::vector<QAction *> actions = {fm->btnAudioPlay, fm->btnAudioStop, fm->btnFilterByTags,
                                                fm->btnSearchTags, fm->mnShowPicture, fm->mnShowLyrics,
                                                fm->mnRefresh, fm->mnEditCell, fm->mnAbout,
                                                fm->mnProgramHelp, fm->mnCheckNewVersion, fm->mnOptions};
        trigger(pickOf(actions));
    }

    void switchLanguage()
    {
        const QList<QAction *> items = fm->mnLanguage->actions();
        if (!items.isEmpty())
            trigger(items[pick(int(items.size()))]);
    }

    void setClipboard()
    {
        if (chance(50)) {
            log.Add(QStringLiteral("clipboard: text"));
            // Carries a letter outside ASCII and a line break, which a box of one line has to cope
            // with when it is pasted.
            QApplication::clipboard()->setText(QStringLiteral("pasted \u00FC text\r\nline"));
        } else {
            log.Add(QStringLiteral("clipboard: empty"));
            // The clipboard takes ownership of the object, so it is not deleted here.
            QApplication::clipboard()->setMimeData(new QMimeData);
        }
    }

    void oneAction()
    {
        static const std::vector<Qt::Key> keys = {
            Qt::Key_Return, Qt::Key_Escape, Qt::Key_Up,       Qt::Key_Down,    Qt::Key_Left, Qt::Key_Right,
            Qt::Key_Tab,    Qt::Key_Home,   Qt::Key_End,      Qt::Key_PageUp,  Qt::Key_PageDown,
            Qt::Key_Delete, Qt::Key_Space,  Qt::Key_Backspace, Qt::Key_F2,     Qt::Key_F5,   Qt::Key_F9,
            Qt::Key_F10,    Qt::Key_F1};
        static const std::vector<Qt::Key> controlKeys = {Qt::Key_O, Qt::Key_P, Qt::Key_L, Qt::Key_E,
                                                         Qt::Key_A, Qt::Key_C, Qt::Key_V, Qt::Key_X};
        // One draw from 0 to 99 picks the kind of action by its share: 25 cell, 5 tree, 15 typing,
        // 20 plain keys, 7 control keys, 12 panels, 8 toolbar, 2 language, 3 clipboard and 3
        // closing. A new kind has to take its share from the others.
        const int what = pick(100);
        if (what < 25) {
            clickCell();
        } else if (what < 30) {
            clickTree();
        } else if (what < 45) {
            typeText();
        } else if (what < 65) {
            const Qt::Key k = pickOf(keys);
            // Backspace in the list goes up a folder: never above the scratch one.
            if (k == Qt::Key_Backspace && !focusInTextBox() && fm->CurrentFolder() == root)
                return;
            key(k);
        } else if (what < 72) {
            key(pickOf(controlKeys), Qt::ControlModifier);
        } else if (what < 84) {
            clickPanels();
        } else if (what < 92) {
            clickToolbar();
        } else if (what < 94) {
            switchLanguage();
        } else if (what < 97) {
            setClipboard();
        } else {
            log.Add(QStringLiteral("close the window"));
            markEdited();   // closing writes an edit that is still open (never one of a watched file)
            // Comes after the marking, which needs the window's list and focus to find the files
            // of an open edit.
            closeWindow();
            // Checked between two windows, so that whatever closing has written is on the disk.
            checkFiles("after closing");
            openWindow();
        }
    }

    // Dialogs that block are answered: a page or two of the options, then
    // OK or close; any other dialog and pop-up menu closes. A save's busy
    // notice is left to end by itself.
    void answerDialogs()
    {
        // The timer keeps firing inside the event loop of a modal dialog, so an open dialog does
        // not count as a hang; a blocked event loop does.
        watchdog->Beat();
        // A pop-up lies above any dialog and holds the input, so it goes first. One thing is
        // closed per tick, and the next tick looks again.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            log.Add(QStringLiteral("  close pop-up %1").arg(QString::fromLatin1(popup->metaObject()->className())));
            popup->close();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<QProgressDialog *>(modal))
            return;
        if (auto *options = qobject_cast<TfmOptions *>(modal)) {
            // Each tick turns to a page with 60 percent and ends the dialog with 40, which makes
            // one and a half page changes on average.
            if (chance(60)) {
                options->pc->setCurrentIndex(pick(options->pc->count()));
                return;
            }
            log.Add(QStringLiteral("  options: %1").arg(chance(50) ? QStringLiteral("OK") : QStringLiteral("close")));
            if (chance(50))
                options->btnSave->click();
            else
                options->reject();
            return;
        }
        log.Add(QStringLiteral("  close dialog %1").arg(QString::fromLatin1(modal->metaObject()->className())));
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    // Members are destroyed in reverse order, so the window declared further down is gone before
    // this folder is removed.
    ScratchDir scratch;
    QString root, sub, picture, lyrics;
    // Maps the cleaned path of each music file to its hash from before the first window.
    std::map<QString, QByteArray> before;
    std::set<QString> edited;
    std::set<QString> watched;           // never edited by the monkey
    std::set<QString> readableBefore;   // the files mutagen reads at the start
    std::unique_ptr<Tfm> fm;
    std::mt19937 random;
    unsigned seed = 0;
    int seconds = 60;
    TActionLog log;
    // Declared after the log, so it is destroyed first and its thread never reads a log that is
    // gone.
    std::unique_ptr<TWatchdog> watchdog;
};

} // namespace

// A signal handler gets no context of its own, so the running test leaves its log here. It is null
// when no test is running.
TActionLog *crashLog = nullptr;

// A crash names the actions that led to it before the process ends.
extern "C" void printActionsAndDie(int signal)
{
    std::fprintf(stderr, "monkey: signal %d\n", signal);
    if (crashLog)
        crashLog->Print();
    std::fflush(stderr);
    // The default action is restored before the signal is raised again, so the process ends with
    // the original signal; otherwise raising it would lead back into this function.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

TEST_F(Monkey, RandomInputNeitherCrashesNorHangsNorChangesUneditedFiles)
{
    crashLog = &log;
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        std::signal(signal, printActionsAndDie);
    watchdog = std::make_unique<TWatchdog>(log, 60);
    QTimer answerer;
    answerer.setInterval(40);
    QObject::connect(&answerer, &QTimer::timeout, [this] { answerDialogs(); });
    // Started before the window opens, so that a dialog shown during the opening is answered too.
    answerer.start();

    openWindow();
    QElapsedTimer clock;
    // The clock starts once the window is open, so loading does not use up the budget.
    clock.start();
    while (clock.elapsed() < qint64(seconds) * 1000) {
        oneAction();
        // The monkey stays in its folders whatever the window did.
        if (fm && !fm->CurrentFolder().startsWith(root)) {
            log.Add(QStringLiteral("  back from %1").arg(fm->CurrentFolder()));
            // The prefix test also accepts the subfolder. From anywhere else the window is sent
            // back, so that no file outside the scratch folder is edited.
            fm->SelectFolder(root);
        }
        // Runs the event loop for 30 ms in about one of three rounds and for 5 ms otherwise, so
        // actions meet both finished and unfinished background work.
        QTest::qWait(pick(3) == 0 ? 30 : 5);
        watchdog->Beat();
        // Plain EXPECT failures let the run go on; a fatal one ends it.
        if (HasFatalFailure())
            break;
    }
    closeWindow();
    // Stopped after the window is closed, since closing may still bring up a dialog that needs an
    // answer.
    answerer.stop();
    checkFiles("at the end");
    int changed = 0;
    for (const auto &[path, hash] : before)
        changed += fileHash(path) != hash;
    std::printf("monkey: %d actions in %lld s, %d of %zu files changed by edits, %zu watched files unchanged\n",
                log.Count(), qint64(clock.elapsed() / 1000), changed, before.size(), watched.size());

    // Files that were edited are still files their formats' readers take,
    // where mutagen took them before.
    if (oracle::haveMutagen()) {
        // Takes the files that were marked, really changed and were readable before. Nothing beats
        // the watchdog any more by now, so these reads must finish within its limit.
        for (const auto &[path, hash] : before) {
            if (!edited.count(path) || fileHash(path) == hash || !readableBefore.count(path))
                continue;
            const QJsonObject facts = oracle::read(path);
            EXPECT_TRUE(facts.value(QStringLiteral("readable")).toBool()) << path.toStdString() << " (seed " << seed << ")";
        }
    }
    // Stops the thread while the log still exists, then clears the global pointer, because the log
    // goes away with the fixture.
    watchdog.reset();
    crashLog = nullptr;
}
