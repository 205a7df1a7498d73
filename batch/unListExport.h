#pragma once
// The list written out: CSV (RFC 4180, UTF-8, a header row) and M3U.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class TMusicTagExplorerItemData;

// Columns: the names of TTagValues and "path", "filename", "duration"
// (seconds), "bitrate" (kbit/s). An unknown column is written empty.
QStringList ExportColumnNames();
QByteArray ExportCsv(const QVector<const TMusicTagExplorerItemData *> &rows, const QStringList &columns);
// "#EXTM3U", then per row "#EXTINF:seconds,Artist - Title" and the path,
// relative to the playlist's folder when the file is below it.
QByteArray ExportM3u(const QVector<const TMusicTagExplorerItemData *> &rows, const QString &playlistPath);
