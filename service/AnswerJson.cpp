/*
 * Builds the JSON replies as trees of Qt values and serialises them compactly at the end, which
 * leaves all escaping to the library. Success and error share one frame: an outer object whose
 * response member holds a status and, on success, the list of songs.
 */
#include "service/AnswerJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace service {

namespace {

QJsonObject statusObject(int code, const QString &message)
{
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("4.2")},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("message"), message}};
}

QJsonObject songObject(const TSongAnswer &song, const QString &imageBase)
{
    // Without a cover the key stays and its value is null, so a track has the same members for
    // every song.
    const QJsonValue image = song.HasCover ? QJsonValue(imageBase + QStringLiteral("/images/") + song.SongId)
                                           : QJsonValue(QJsonValue::Null);
    const QJsonObject track{{QStringLiteral("catalog"), QStringLiteral("velmora")},
                            {QStringLiteral("foreign_id"), QStringLiteral("velmora:track:") + song.TrackId},
                            {QStringLiteral("release_image"), image},
                            {QStringLiteral("id"), song.TrackId},
                            {QStringLiteral("preview_url"), QJsonValue(QJsonValue::Null)}};
    // The score changes from a fraction to a rounded whole number, 0.734 becoming 73. The tracks
    // array holds exactly one track, made from the song's own TrackId.
    return QJsonObject{{QStringLiteral("title"), song.Title},
                       {QStringLiteral("id"), song.SongId},
                       {QStringLiteral("artist_name"), song.Artist},
                       {QStringLiteral("artist_id"), song.ArtistId},
                       {QStringLiteral("duration"), song.Duration},
                       {QStringLiteral("score"), qRound(song.Score * 100)},
                       {QStringLiteral("release"), song.Album},
                       {QStringLiteral("tracks"), QJsonArray{track}}};
}

QByteArray responseDocument(QJsonObject response)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray SuccessAnswer(const std::vector<TSongAnswer> &songs, const QString &imageBase)
{
    QJsonArray list;
    // No songs means an empty array under a success status: finding no match is not reported as an
    // error.
    for (const TSongAnswer &song : songs)
        list.append(songObject(song, imageBase));
    return responseDocument(QJsonObject{{QStringLiteral("status"), statusObject(StatusSuccess, QStringLiteral("Success"))},
                                        {QStringLiteral("songs"), list}});
}

QByteArray ErrorAnswer(TStatusCode code, const QString &message)
{
    // An error answer has no songs member at all, so a client has to look at the status code
    // before reading the list.
    return responseDocument(QJsonObject{{QStringLiteral("status"), statusObject(code, message)}});
}

} // namespace service
