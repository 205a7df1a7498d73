// The music list as a user reads it: bit rates of lossless files, rows of
// equal keys in a stable order, the status bar after a failed and a
// working save, a key that opens the editor, and the memory a big folder
// leaves behind.
#include "support/Oracles.h"
#include "support/RegistryValues.h"
#include "support/TestSupport.h"

#include "app/unMainForm.h"
#include "list/unExplorerViewInplaceEditor.h"
#include "list/unMusicListModel.h"
#include "list/unVelmoraClasses.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::ScratchDir;
using testsupport::storeString;

namespace {

QApplication *app()
{
    static int argc = 1;
    static char name[] = "test_listbehaviour";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        qputenv("VELMORA_LANGUAGE_DIR", QFile::encodeName(testsupport::dataPath(QStringLiteral("../../lang"))));
        return new QApplication(argc, argv);
    }();
    return instance;
}

// A few seconds of a tone, encoded by ffmpeg.
QString encodeTone(const ScratchDir &scratch, const QString &name)
{
    const QString path = scratch.path(name);
    const testsupport::ProcessResult made = testsupport::run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                   QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
                                   QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("44100"),
                                   QStringLiteral("-y"), path});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return path;
}

int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

} // namespace

// --- bit rate ------------------------------------------------------------------------

// FLAC and WAV state no bit rate of their own; the list shows the average
// over the file, as ffprobe does.
TEST(Bitrate, LosslessFilesShowTheirAverage)
{
    app();
    if (!testsupport::haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "no ffmpeg";
    ScratchDir scratch;
    for (const char *name : {"tone.flac", "tone.wav"}) {
        const QString path = encodeTone(scratch, QString::fromLatin1(name));
        const int expected = oracle::probe(path, QStringLiteral("format=bit_rate")).toInt() / 1000;
        ASSERT_GT(expected, 0) << name;
        TMusicTagExplorerItemData data(path);
        ASSERT_TRUE(data.IsMusic()) << name;
        EXPECT_NEAR(data.Bitrate(), expected, expected / 50 + 1) << name;
        EXPECT_EQ(data.BitrateText(), QString::number(data.Bitrate())) << name;
        EXPECT_TRUE(data.AudioInfoText().contains(data.BitrateText() + QStringLiteral(" kbps"))) << name;
        EXPECT_EQ(TMusicListModel::ColumnText({QString(), path, false, std::make_unique<TMusicTagExplorerItemData>(path)},
                                              MusicColumn::Bitrate),
                  data.BitrateText());
    }
}

// --- sorting -------------------------------------------------------------------------

// Rows whose sort keys are equal come out by name, ascending, whichever
// way the column sorts and in whatever order the folder was listed.
TEST(Sorting, EqualKeysFollowTheName)
{
    app();
    ScratchDir scratch;
    const QStringList listed = {QStringLiteral("c.mp3"), QStringLiteral("a.mp3"), QStringLiteral("e.mp3"),
                                QStringLiteral("b.mp3"), QStringLiteral("d.mp3")};
    std::vector<TFolderEntry> entries;
    for (const QString &name : listed)
        entries.push_back({name, scratch.copyFixture(QStringLiteral("mainwin/cover.mp3"), name), false});
    TMusicListModel model;
    model.AppendEntries(std::move(entries));
    for (int row = 0; row < model.rowCount(); ++row)
        ASSERT_NE(model.GetItemData(row), nullptr);
    TMusicListSortFilter view(&model);
    const QStringList expected = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3"),
                                  QStringLiteral("d.mp3"), QStringLiteral("e.mp3")};
    for (int column : {int(MusicColumn::Title), int(MusicColumn::Author), int(MusicColumn::Number),
                       int(MusicColumn::Duration), int(MusicColumn::FileSize), int(MusicColumn::Bitrate)}) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            view.sort(column, order);
            QStringList names;
            for (int row = 0; row < view.rowCount(); ++row)
                names << view.index(row, 0).data().toString();
            EXPECT_EQ(names, expected) << "column " << column << " order " << int(order);
        }
    }
    // By name itself, the direction still counts.
    view.sort(MusicColumn::FileName, Qt::DescendingOrder);
    EXPECT_EQ(view.index(0, 0).data().toString(), QStringLiteral("e.mp3"));
}

// --- the window --------------------------------------------------------------------

class ListWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        folder = scratch.path(QStringLiteral("music"));
        QDir().mkpath(folder);
        file = folder + QStringLiteral("/song.mp3");
        ASSERT_TRUE(QFile::copy(testsupport::dataPath(QStringLiteral("mainwin/cover.mp3")), file));
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
        storeString(QStringLiteral("SavedFolderPath"), folder);
        storeString(QStringLiteral("Language"), QStringLiteral("English"));
        fm = std::make_unique<Tfm>();
        fm->ShowErrorMessage = [](const QString &) {};
        fm->resize(1000, 700);
        fm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fm->MusicModel()->Loaded(); }, 20000));
        row = fm->elvMusicFiles->model()->index(0, MusicColumn::Title);
        fm->elvMusicFiles->setFocus();
        fm->elvMusicFiles->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    ScratchDir scratch;
    QString folder, file;
    std::unique_ptr<Tfm> fm;
    QModelIndex row;
};

TEST_F(ListWindow, AFailedSavesMessageGoesWhenASaveWorks)
{
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Saves run on a worker; each is waited for before the next step.
    const auto saved = [&] { return QTest::qWaitFor([&] { return !fm->SavesPending(); }, 20000); };
    fm->EditorChange(row, MusicColumn::Title, QStringLiteral("Refused"));
    ASSERT_TRUE(saved());
    EXPECT_FALSE(fm->sbrHintText->text().isEmpty());
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
    fm->EditorChange(row, MusicColumn::Title, QStringLiteral("Written"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(TMusicTagExplorerItemData(file).Title, QStringLiteral("Written"));
    EXPECT_TRUE(fm->sbrHintText->text().isEmpty()) << fm->sbrHintText->text().toStdString();
}

// After Esc the editor is gone; Ctrl+E opens it again on the focused cell,
// without the mouse.
TEST_F(ListWindow, CtrlEOpensTheEditorOnTheFocusedCell)
{
    TEasyExplorerViewInplaceEditor *editor = fm->InplaceEditor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsEditing(); }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_FALSE(editor->IsEditing());
    QTest::keyClick(fm->elvMusicFiles, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(editor->IsEditing());
    EXPECT_EQ(editor->EditColumn, int(MusicColumn::Title));
    QWidget *control = editor->EditorControl(editor->EditKind);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); }, 2000));
    // The editor holds the cell's text; what is typed goes on after it.
    const QString before = TMusicTagExplorerItemData(file).Title;
    ASSERT_FALSE(before.isEmpty());
    QTest::keyClick(control, Qt::Key_End);
    QTest::keyClicks(control, QStringLiteral(" Typed"));
    QTest::keyClick(control, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fm->SavesPending(); }, 20000));
    EXPECT_EQ(TMusicTagExplorerItemData(file).Title, before + QStringLiteral(" Typed"));
}

// --- memory ------------------------------------------------------------------------

// A big folder's rows go back to the system when a small folder replaces it.
TEST(FolderMemory, ABigFolderIsGivenBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed memory in its quarantine and
    // never hands it back to the system on request.
    GTEST_SKIP() << "memory is not given back under the address sanitizer";
#endif
    app();
    ScratchDir scratch;
    const QString big = scratch.path(QStringLiteral("big"));
    const QString small = scratch.path(QStringLiteral("small"));
    QDir().mkpath(big);
    QDir().mkpath(small);
    const QByteArray song = testsupport::readAll(testsupport::dataPath(QStringLiteral("mainwin/cover.mp3")));
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(testsupport::writeAll(big + QStringLiteral("/%1.mp3").arg(i, 5, 10, QLatin1Char('0')), song));
    ASSERT_TRUE(testsupport::writeAll(small + QStringLiteral("/one.mp3"), song));

    TMusicListModel model;
    auto show = [&](const QString &folder) {
        model.SetRoot(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.Loaded(); }, 120000));
    };
    show(small);
    const int64_t start = residentBytes();
    show(big);
    ASSERT_EQ(model.rowCount(), kFiles);
    const int64_t loaded = residentBytes();
    show(small);
    const int64_t after = residentBytes();
    const int64_t grown = loaded - start;
    std::printf("resident: %lld kB small, %lld kB big, %lld kB small again\n", (long long)(start / 1024),
                (long long)(loaded / 1024), (long long)(after / 1024));
    ASSERT_GT(grown, int64_t(kFiles) * 1024) << "the big folder took less than 1 kB a row";
    EXPECT_LT(after - start, grown / 2) << "most of the big folder's memory stays with the program";
}
