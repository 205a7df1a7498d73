/*
 * Builds two exports of the list as UTF-8 bytes in memory: a CSV table and an M3U playlist.
 * ExportCsv looks up each cell by column name and quotes it where needed; ExportM3u writes an
 * information line and a path line per row. Both expect row pointers that are not null.
 */
#include "batch/unListExport.h"

#include "batch/unTagValues.h"
#include "list/unVelmoraClasses.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString columnValue(const TMusicTagExplorerItemData &row, const QString &column)
{
    if (column == QLatin1String("path"))
        return QDir::toNativeSeparators(row.FilePath());
    if (column == QLatin1String("filename"))
        return QFileInfo(row.FilePath()).fileName();
    if (column == QLatin1String("duration"))
        return row.IsMusic() ? QString::number(row.Duration()) : QString();
    if (column == QLatin1String("bitrate"))
        return row.BitrateText();
    return TagValuesOfRow(row).value(column);
}

// A field quoted when it holds a separator, a quote or a line end; quotes
// inside doubled.
QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    // The text say "Hi" is written as "say ""Hi""".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &f : fields)
        quoted.append(csvField(f));
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// One line of text: line ends inside a value would end the entry.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
} // namespace

QStringList ExportColumnNames()
{
    // A name added here needs a branch in columnValue, or its cells stay empty.
    return TagValueNames() + QStringList{QStringLiteral("path"), QStringLiteral("filename"),
                                         QStringLiteral("duration"), QStringLiteral("bitrate")};
}

QByteArray ExportCsv(const QVector<const TMusicTagExplorerItemData *> &rows, const QStringList &columns)
{
    QString text = csvLine(columns);
    for (const TMusicTagExplorerItemData *row : rows) {
        QStringList fields;
        for (const QString &column : columns)
            fields.append(columnValue(*row, column));
        text += csvLine(fields);
    }
    return text.toUtf8();
}

QByteArray ExportM3u(const QVector<const TMusicTagExplorerItemData *> &rows, const QString &playlistPath)
{
    const QDir folder = QFileInfo(playlistPath).absoluteDir();
    QString text = QStringLiteral("#EXTM3U\n");
    for (const TMusicTagExplorerItemData *row : rows) {
        const QString path = QFileInfo(row->FilePath()).absoluteFilePath();
        QString shown = row->Artist.isEmpty() ? row->Title : row->Artist + QStringLiteral(" - ") + row->Title;
        // Without a title the file name stands in, even when there is an artist: 01.Intro.mp3
        // gives 01.Intro.
        if (row->Title.isEmpty())
            shown = QFileInfo(path).completeBaseName();
        const int seconds = row->IsMusic() && row->Duration() > 0 ? row->Duration() : -1;
        // The title goes in last, so a "%1" or "%2" inside it stays as text instead of being
        // filled in.
        text += QStringLiteral("#EXTINF:%1,%2\n").arg(seconds).arg(oneLine(shown));
        const QString relative = folder.relativeFilePath(path);
        // On Windows relativeFilePath gives an absolute path for a file on another drive, hence
        // the second test. For a playlist in /music/lists, /music/a.mp3 comes out as ../a.mp3 and
        // is written with its full path.
        const bool below = !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative);
        text += QDir::toNativeSeparators(below ? relative : path) + QLatin1Char('\n');
    }
    return text.toUtf8();
}
