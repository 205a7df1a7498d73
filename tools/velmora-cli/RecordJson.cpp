#include "RecordJson.h"

#include "parsing/unMusicFilesTagParserClasses.h"

#include <QJsonArray>

QJsonObject ParserRecordToJson(TCustomAudioParser &parser)
{
    QJsonArray genres;
    for (const QString &genre : parser.CleanGenres().ToStringList())
        genres.append(genre);

    QJsonObject o;
    o.insert(QStringLiteral("Valid"), parser.Valid);
    o.insert(QStringLiteral("FileName"), parser.FileName);
    o.insert(QStringLiteral("BaseName"), parser.BaseName);
    o.insert(QStringLiteral("FileSize"), qint64(parser.FileSize));
    o.insert(QStringLiteral("AudioSize"), qint64(parser.GetAudioSize()));
    o.insert(QStringLiteral("Bitrate"), parser.Bitrate);
    o.insert(QStringLiteral("DurationInSeconds"), parser.DurationInSeconds);
    o.insert(QStringLiteral("Frequency"), parser.Frequency);
    o.insert(QStringLiteral("ChannelMode"), parser.ChannelMode);
    o.insert(QStringLiteral("Track"), parser.Track);
    o.insert(QStringLiteral("TrackText"), parser.TrackText);
    o.insert(QStringLiteral("Disc"), parser.Disc);
    o.insert(QStringLiteral("DiscText"), parser.DiscText);
    o.insert(QStringLiteral("Title"), parser.CleanTitle());
    o.insert(QStringLiteral("Artist"), parser.CleanArtist());
    o.insert(QStringLiteral("Album"), parser.CleanAlbum());
    o.insert(QStringLiteral("Year"), parser.CleanYear());
    o.insert(QStringLiteral("Comment"), parser.Comment);
    o.insert(QStringLiteral("Composer"), parser.Composer);
    o.insert(QStringLiteral("Genre"), parser.CleanGenre());
    o.insert(QStringLiteral("Genres"), genres);
    o.insert(QStringLiteral("URL"), parser.CleanURL());
    o.insert(QStringLiteral("Lyrics"), parser.Lyrics);
    o.insert(QStringLiteral("ImagesCount"), parser.ImagesCount);
    return o;
}
