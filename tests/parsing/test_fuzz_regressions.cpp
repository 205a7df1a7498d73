// Inputs that once made a reader fail (kept in fuzz/regressions/<target>/)
// are read again through the factory under this build's sanitizers, with the
// extension their fuzz target gave them. A reader may refuse them; it must not
// crash, overflow or answer negative figures.
#include "parsing/unMusicFilesTagParserClasses.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using namespace testsupport;

namespace {

const std::map<QString, QString> kExtensionOfTarget = {
    {"fuzz_aac", "aac"},   {"fuzz_ape", "ape"},       {"fuzz_flac", "flac"},
    {"fuzz_id3v1", "mp3"}, {"fuzz_id3v2", "mp3"},     {"fuzz_mp3info", "mp3"},
    {"fuzz_mp3parser", "mp3"}, {"fuzz_mp4", "m4a"},   {"fuzz_mpc", "mpc"},
    {"fuzz_ogg", "ogg"},   {"fuzz_wav", "wav"},       {"fuzz_wma", "wma"},
};

TEST(FuzzRegressions, EveryKeptInputReadsSafely)
{
    const QDir root(dataPath() + QStringLiteral("/../../fuzz/regressions"));
    ASSERT_TRUE(root.exists()) << root.path().toStdString();
    ScratchDir scratch;
    int replayed = 0;
    for (const QFileInfo &targetDir : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto ext = kExtensionOfTarget.find(targetDir.fileName());
        if (ext == kExtensionOfTarget.end())
            continue;
        for (const QFileInfo &input : QDir(targetDir.filePath()).entryInfoList(QDir::Files)) {
            SCOPED_TRACE(input.filePath().toStdString());
            const QString copy = scratch.path(input.fileName() + QLatin1Char('.') + ext->second);
            ASSERT_TRUE(writeAll(copy, readAll(input.filePath())));
            auto parser = TAudioParserFabric::CreateAndLoad(copy);
            ASSERT_TRUE(parser);
            EXPECT_GE(parser->DurationInSeconds, 0);
            EXPECT_GE(parser->Bitrate, 0);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

} // namespace
