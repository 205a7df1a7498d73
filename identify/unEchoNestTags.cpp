/*
 * Turns the body of an identification answer into plain fields. Construction does all the work:
 * Parse checks the JSON and the status, ParseSong reads the first song, and Load reads the first
 * of its tracks. Where something is absent, the fields that depend on it keep their defaults, so
 * check Parsed, Success, HasSongs and TrackCatalog->Valid, in that order, before using the values.
 */
#include "identify/unEchoNestTags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

// A text value; null, a missing key or another type give empty text.
QString textOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

} // namespace

void TEchoNestTrackCatalog::Load(const QJsonObject &track)
{
    // An empty object, which is also what a first track that is no JSON object turns into, leaves
    // Valid false and Source empty instead of "{}".
    Valid = !track.isEmpty();
    Source = Valid ? QString::fromUtf8(QJsonDocument(track).toJson(QJsonDocument::Compact)) : QString();
    Catalog = textOf(track, "catalog");
    ForeignId = textOf(track, "foreign_id");
    ReleaseImage = textOf(track, "release_image");
    Id = textOf(track, "id");
    PreviewUrl = textOf(track, "preview_url");
}

TTagEchoNest::TTagEchoNest(const QByteArray &body)
    : Response(QString::fromUtf8(body)), TrackCatalog(std::make_unique<TEchoNestTrackCatalog>())
{
    Parse(body);
}

std::unique_ptr<TTagEchoNest> TTagEchoNest::FromBody(const QByteArray &body)
{
    return std::make_unique<TTagEchoNest>(body);
}

void TTagEchoNest::Parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    Parsed = true;
    // The Echo Nest wraps everything in "response"; a bare object is read the same.
    QJsonObject root = document.object();
    if (root.value(QLatin1String("response")).isObject())
        root = root.value(QLatin1String("response")).toObject();
    const QJsonObject status = root.value(QLatin1String("status")).toObject();
    StatusMessage = textOf(status, "message");
    // -1 stands for a missing or non-integer code, so it cannot be mistaken for 0 or 1.
    StatusCode = status.value(QLatin1String("code")).toInt(-1);
    // The message alone decides success; the code is only stored.
    Success = StatusMessage.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0;
    if (!Success)
        return;
    const QJsonArray songs = root.value(QLatin1String("songs")).toArray();
    HasSongs = !songs.isEmpty() && songs.first().isObject();
    if (HasSongs)
        ParseSong(songs.first().toObject());
}

void TTagEchoNest::ParseSong(const QJsonObject &song)
{
    Title = textOf(song, "title");
    Id = textOf(song, "id");
    ArtistName = textOf(song, "artist_name");
    ArtistId = textOf(song, "artist_id");
    // Whole seconds: 245.37 gives 245; null or a non-number gives 0.
    const double duration = song.value(QLatin1String("duration")).toDouble(0);
    // The bound keeps the cast within int32_t: 3e9 would not fit and gives 0.
    Duration = std::isfinite(duration) && std::abs(duration) < 2e9 ? int32_t(std::trunc(duration)) : 0;
    const QJsonArray tracks = song.value(QLatin1String("tracks")).toArray();
    if (!tracks.isEmpty())
        TrackCatalog->Load(tracks.first().toObject());
}
