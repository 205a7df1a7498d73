#pragma once
// A row's tag fields as named values, for patterns, plans and exports. The
// names are the pattern placeholders: title, artist, album, genre, year,
// track, url, albumartist, disc, composer, comment.
#include <QMap>
#include <QString>
#include <QStringList>

class TMusicTagExplorerItemData;

using TTagValues = QMap<QString, QString>;

// The names above, in the list's order.
QStringList TagValueNames();
bool IsTagValueName(const QString &name);

TTagValues TagValuesOfRow(const TMusicTagExplorerItemData &row);
// Sets the named values through the row's setters, so only the fields whose
// value changes are marked for the next save. Unknown names are ignored.
void ApplyTagValues(TMusicTagExplorerItemData &row, const TTagValues &values);
