#pragma once
// The tag fields that the tag panel shows and edits for the selected rows,
// as a table: one line per field. Keys are the names of a row's tag values
// (batch/unTagValues: "title", "artist", "track", ...), through which the
// panel reads and sets them.
#include <QString>
#include <QVector>

struct TTagPanelField {
    QString Key;
    int CaptionEntry;      // language entry of the field's label
    const char *Caption;   // the label when the language file has none
};

const QVector<TTagPanelField> &TagPanelFields();
// The field of the key; none for a key the panel does not know.
const TTagPanelField *FindTagPanelField(const QString &key);
// The field's label in the interface language.
QString TagPanelFieldCaption(const TTagPanelField &field);
