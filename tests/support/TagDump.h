#pragma once
// Single-field edits checked against mutagen: the whole tag as mutagen reads
// it, before and after a save, may differ only in the edited field.
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class TMusicTagExplorerItemData;

namespace tagdump {

// Every item of the file's tag as mutagen reads it: key to the list of its
// values, each value written with its kind ("text:...", "cover:13:<hex>",
// "pair:(3, 12)", ...). Keys are lower-cased where the format compares
// them without case (APEv2). Picture and binary bytes appear whole.
QJsonObject dump(const QString &path);

// The keys whose values differ between two dumps, in either direction.
QStringList changedKeys(const QJsonObject &before, const QJsonObject &after);

// One edit of one field through the list row's data object.
struct TFieldEdit {
    const char *field;
    std::function<void(TMusicTagExplorerItemData &)> apply;
    QStringList keys;      // the keys this edit may change (as dump() spells them)
    QString key;           // and the one whose value it must leave ...
    QString value;         // ... as this first value (empty key: not checked)
};

} // namespace tagdump
