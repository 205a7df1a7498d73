#pragma once
// The identification service's answer, read by text scanning: the first song
// (title, artist, identifiers, duration) and the first track of its catalogue
// entry (cover picture address and identifiers).
#include <QString>

#include <memory>

// The value of "key": in the text: a number (text up to the next comma) or a
// quoted text ("null" gives empty text). The text holds one character per
// byte of the answer; the value's bytes are decoded as UTF-8.
QString ReadJsonValue(const QString &text, const QString &key, bool numeric);

class TEchoNestTrackCatalog {
public:
    void Load(const QString &tracks);

    bool Valid = false;
    QString Id;
    QString Catalog;
    QString ReleaseImage;
    QString ForeignId;
    QString PreviewUrl;
    QString Source;
};

class TTagEchoNest {
public:
    // answer: the HTTP body, one character per byte (Latin-1).
    explicit TTagEchoNest(const QString &answer);
    // The HTTP body as received.
    static std::unique_ptr<TTagEchoNest> FromBody(const QByteArray &body);

    QString Response;
    bool Success = false;
    bool HasSongs = false;
    QString Title;
    QString ArtistId;
    QString ArtistName;
    QString Id;
    int32_t Duration = 0;
    std::unique_ptr<TEchoNestTrackCatalog> TrackCatalog;

private:
    void Parse();
    void ParseSong(const QString &song);
};
