#include "service/AnswerJson.h"

namespace service {

namespace {

QByteArray quoted(const QString &text)
{
    return '"' + ScannerSafe(text).toUtf8() + '"';
}

QByteArray statusObject(int code, const QString &message)
{
    return "\"status\": {\"version\": \"4.2\", \"code\": " + QByteArray::number(code) + ", \"message\": "
        + quoted(message) + "}";
}

} // namespace

QString ScannerSafe(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '"': safe += QChar(0x201D); break;    // right double quotation mark
        case '\\': safe += QChar(0xFF3C); break;   // full-width reverse solidus
        case '[': safe += QChar(0xFF3B); break;    // full-width brackets: "]" would end the list
        case ']': safe += QChar(0xFF3D); break;
        default: safe += ch.unicode() < 0x20 || ch.unicode() == 0x7F ? QChar(u' ') : ch;
        }
    }
    return safe;
}

QByteArray SuccessAnswer(const std::vector<TSongAnswer> &songs, const QString &imageBase)
{
    QByteArray out = "{\"response\": {" + statusObject(StatusSuccess, QStringLiteral("Success")) + ", \"songs\": [";
    bool first = true;
    for (const TSongAnswer &song : songs) {
        if (!first)
            out += ", ";
        first = false;
        const QString image = song.HasCover ? imageBase + QStringLiteral("/images/") + song.SongId : QString();
        out += "{\"title\": " + quoted(song.Title) + ", \"id\": " + quoted(song.SongId)
            + ", \"artist_name\": " + quoted(song.Artist) + ", \"artist_id\": " + quoted(song.ArtistId)
            + ", \"duration\": " + QByteArray::number(song.Duration)
            + ", \"score\": " + QByteArray::number(qRound(song.Score * 100))
            + ", \"release\": " + quoted(song.Album)
            + ", \"tracks\": [{\"catalog\": \"velmora\", \"foreign_id\": " + quoted(QStringLiteral("velmora:track:") + song.TrackId)
            + ", \"release_image\": " + (image.isEmpty() ? QByteArray("null") : quoted(image))
            + ", \"id\": " + quoted(song.TrackId) + ", \"preview_url\": null}]}";
    }
    out += "]}}";
    return out;
}

QByteArray ErrorAnswer(TStatusCode code, const QString &message)
{
    return "{\"response\": {" + statusObject(code, message) + "}}";
}

} // namespace service
