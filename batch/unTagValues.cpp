/*
 * Turns a row's tag fields into a map of named values and writes such a map back through the row's
 * setters. The name list and both directions share the constants below, so a new field needs its
 * constant in all three places. Nothing is kept between calls.
 */
#include "batch/unTagValues.h"

#include "list/unVelmoraClasses.h"

namespace {
// Names are compared exactly, case included: "title" is known, "Title" is not.
const QString kTitle = QStringLiteral("title");
const QString kArtist = QStringLiteral("artist");
const QString kAlbum = QStringLiteral("album");
const QString kGenre = QStringLiteral("genre");
const QString kYear = QStringLiteral("year");
const QString kTrack = QStringLiteral("track");
const QString kUrl = QStringLiteral("url");
const QString kAlbumArtist = QStringLiteral("albumartist");
const QString kDisc = QStringLiteral("disc");
const QString kComposer = QStringLiteral("composer");
const QString kComment = QStringLiteral("comment");
} // namespace

QStringList TagValueNames()
{
    return {kTitle, kArtist, kAlbum, kTrack, kGenre, kYear, kUrl, kAlbumArtist, kDisc, kComposer, kComment};
}

bool IsTagValueName(const QString &name)
{
    return TagValueNames().contains(name);
}

TTagValues TagValuesOfRow(const TMusicTagExplorerItemData &row)
{
    return {
        {kTitle, row.Title},
        {kArtist, row.Artist},
        {kAlbum, row.Album},
        {kTrack, row.GetTrackText()},
        {kGenre, row.Genre},
        {kYear, row.Year},
        {kUrl, row.URL},
        {kAlbumArtist, row.AlbumArtist},
        {kDisc, row.GetDiscText()},
        {kComposer, row.Composer},
        {kComment, row.Comment},
    };
}

void ApplyTagValues(TMusicTagExplorerItemData &row, const TTagValues &values)
{
    // A QMap runs in key order, so the setters are called alphabetically by name (album before
    // title), whatever order the values were added in. A field missing from the map stays
    // untouched, while one present with an empty value has its setter called with that empty text.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString &name = it.key();
        if (name == kTitle) row.SetTitle(it.value());
        else if (name == kArtist) row.SetArtist(it.value());
        else if (name == kAlbum) row.SetAlbum(it.value());
        else if (name == kTrack) row.SetTrackText(it.value());
        else if (name == kGenre) row.SetGenre(it.value());
        else if (name == kYear) row.SetYear(it.value());
        else if (name == kUrl) row.SetURL(it.value());
        else if (name == kAlbumArtist) row.SetAlbumArtist(it.value());
        else if (name == kDisc) row.SetDiscText(it.value());
        else if (name == kComposer) row.SetComposer(it.value());
        else if (name == kComment) row.SetComment(it.value());
    }
}
