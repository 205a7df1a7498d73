/*
 * One static table ties each tag key to its caption, and the lookup and caption functions work on
 * its entries. Its order is the order of the lines in the panel.
 */
#include "app/unTagPanelFields.h"

#include "app/unBatchTexts.h"
#include "app/unLangIndexes.h"

const QVector<TTagPanelField> &TagPanelFields()
{
    using namespace LangIndex;
    // Built on the first call and never changed afterwards, so the entry pointers that
    // FindTagPanelField gives out stay valid until the program ends.
    static const QVector<TTagPanelField> fields = {
        {QStringLiteral("title"), ColumnTitle, "Title"},
        {QStringLiteral("artist"), ColumnAuthor, "Artist"},
        {QStringLiteral("album"), ColumnAlbum, "Album"},
        {QStringLiteral("year"), ColumnYear, "Year"},
        {QStringLiteral("genre"), ColumnGenre, "Genre"},
        {QStringLiteral("track"), ColumnNumber, "Track"},
        {QStringLiteral("url"), TagPanelUrlLabel, "URL"},
        {QStringLiteral("albumartist"), ColumnAlbumArtist, "Album artist"},
        {QStringLiteral("disc"), ColumnDisc, "Disc"},
        {QStringLiteral("composer"), ColumnComposer, "Composer"},
        {QStringLiteral("comment"), ColumnComment, "Comment"},
    };
    return fields;
}

const TTagPanelField *FindTagPanelField(const QString &key)
{
    // A linear search with an exact, case-sensitive match: "Title" does not find "title".
    for (const TTagPanelField &field : TagPanelFields())
        if (field.Key == key)
            return &field;
    return nullptr;
}

QString TagPanelFieldCaption(const TTagPanelField &field)
{
    return BatchText(field.CaptionEntry, field.Caption);
}
