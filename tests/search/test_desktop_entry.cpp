// The desktop entry and icon that the launcher's progress signal and the
// packages rely on.
#include "support/TestSupport.h"

#include "platform/unTaskbarProgress.h"

#include <QFile>
#include <QSettings>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
QString desktopPath(const QString &name)
{
    return testsupport::dataPath(QStringLiteral("../../desktop/") + name);
}
} // namespace

TEST(DesktopEntry, ValidAndNamedAsTheLauncherSignalSaysAndIconIsWellFormed)
{
    // The file name comes from the constant in the taskbar code, so renaming the entry or the
    // constant alone fails here.
    const QString entry = desktopPath(QString::fromLatin1(TTaskbarProgress::DesktopEntry));
    ASSERT_TRUE(QFile::exists(entry));
    // The validator is optional: without it the text checks below still run.
    if (testsupport::haveProgram(QStringLiteral("desktop-file-validate"))) {
        const testsupport::ProcessResult r = testsupport::run(QStringLiteral("desktop-file-validate"), {entry});
        EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    }
    const QByteArray text = testsupport::readAll(entry);
    // The leading newline ties the key to the start of a line. Exec has no closing newline, so
    // arguments may follow the program name.
    EXPECT_TRUE(text.contains("\nIcon=velmora\n"));
    EXPECT_TRUE(text.contains("\nExec=velmora"));

    QFile svg(desktopPath(QStringLiteral("velmora.svg")));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    bool root = false;
    // Reads on after the root element, because a fault further down shows in hasError() only once
    // the parser reaches it.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && !root) {
            root = true;
            EXPECT_EQ(xml.name(), QStringLiteral("svg"));
            EXPECT_FALSE(xml.attributes().value(QStringLiteral("viewBox")).isEmpty());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}
