#pragma once
// The identification service's answer, read as JSON: the status, the first
// song (title, artist, identifiers, duration) and the first track of its
// catalogue entry (cover picture address and identifiers). Values are taken
// as the service sent them, escapes and all characters included.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class TEchoNestTrackCatalog {
public:
    void Load(const QJsonObject &track);

    bool Valid = false;
    QString Id;
    QString Catalog;
    QString ReleaseImage;
    QString ForeignId;
    QString PreviewUrl;
    QString Source;      // the track object as JSON text
};

class TTagEchoNest {
public:
    // body: the HTTP body as received (UTF-8 JSON).
    explicit TTagEchoNest(const QByteArray &body);
    static std::unique_ptr<TTagEchoNest> FromBody(const QByteArray &body);

    QString Response;       // the body as text
    bool Parsed = false;    // the body is a JSON object
    bool Success = false;   // its status message is "success"
    int StatusCode = -1;    // the status code; 0 for success, 1 for a refused key
    QString StatusMessage;
    bool HasSongs = false;
    QString Title;
    QString ArtistId;
    QString ArtistName;
    QString Id;
    int32_t Duration = 0;
    std::unique_ptr<TEchoNestTrackCatalog> TrackCatalog;

private:
    void Parse(const QByteArray &body);
    void ParseSong(const QJsonObject &song);
};
