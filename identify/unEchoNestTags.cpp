#include "identify/unEchoNestTags.h"

#include "util/unTagParser.h"

#include <QByteArray>

#include <algorithm>

QString ReadJsonValue(const QString &text, const QString &key, bool numeric)
{
    const QString pattern = QLatin1Char('"') + key.toLower() + QStringLiteral("\": ");
    const qsizetype at = text.indexOf(pattern, 0, Qt::CaseSensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + pattern.size();
    // Up to, but not including, the text's last character (its closing brace).
    const QString rest = text.mid(from, std::max<qsizetype>(0, text.size() - 1 - from)).trimmed();
    QString value;
    if (numeric)
        value = TTagParser::CopyBefore(rest, QStringLiteral(",")).trimmed();
    else if (rest.startsWith(QLatin1String("null")))
        return QString();
    else
        value = TTagParser::CopyBetween(rest, QStringLiteral("\""), QStringLiteral("\"")).trimmed();
    // One character per byte of the answer: take the bytes back exactly and
    // decode them as UTF-8.
    return QString::fromUtf8(value.toLatin1());
}

void TEchoNestTrackCatalog::Load(const QString &tracks)
{
    Source = tracks;
    Valid = !tracks.isEmpty();
    if (!Valid)
        return;
    Catalog = ReadJsonValue(tracks, QStringLiteral("catalog"), false);
    ForeignId = ReadJsonValue(tracks, QStringLiteral("foreign_id"), false);
    ReleaseImage = ReadJsonValue(tracks, QStringLiteral("release_image"), false);
    Id = ReadJsonValue(tracks, QStringLiteral("id"), false);
    PreviewUrl = ReadJsonValue(tracks, QStringLiteral("preview_url"), false);
}

TTagEchoNest::TTagEchoNest(const QString &answer)
    : Response(answer), TrackCatalog(std::make_unique<TEchoNestTrackCatalog>())
{
    Parse();
}

std::unique_ptr<TTagEchoNest> TTagEchoNest::FromBody(const QByteArray &body)
{
    return std::make_unique<TTagEchoNest>(QString::fromLatin1(body));
}

void TTagEchoNest::Parse()
{
    Success = !Response.isEmpty()
        && ReadJsonValue(Response, QStringLiteral("message"), false).compare(QLatin1String("success"),
                                                                              Qt::CaseInsensitive) == 0;
    if (!Success)
        return;
    // The track list goes first, so the song's own "id" is found afterwards.
    const QString tracks = TTagParser::ExtractBetween(Response, QStringLiteral("\"tracks\": ["),
                                                      QStringLiteral("]")).trimmed();
    TrackCatalog->Load(tracks);
    const QString songs = TTagParser::CopyBetween(Response, QStringLiteral("\"songs\": ["),
                                                  QStringLiteral("]")).trimmed();
    HasSongs = !songs.isEmpty();
    if (HasSongs)
        ParseSong(songs);
}

void TTagEchoNest::ParseSong(const QString &song)
{
    Title = ReadJsonValue(song, QStringLiteral("title"), false);
    Id = ReadJsonValue(song, QStringLiteral("id"), false);
    ArtistName = ReadJsonValue(song, QStringLiteral("artist_name"), false);
    ArtistId = ReadJsonValue(song, QStringLiteral("artist_id"), false);
    QString duration = ReadJsonValue(song, QStringLiteral("duration"), true);
    const qsizetype dot = duration.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        duration.truncate(dot);
    bool ok = false;
    const int value = duration.toInt(&ok);
    Duration = ok ? value : 0;
}
