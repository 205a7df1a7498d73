#pragma once
// The tag fields of a Vorbis comment as the FLAC (TFlacTag) and Ogg Vorbis
// (TOgg) tag classes show them, and the comment names that carry each field in
// either format. Names are matched after upper-casing on read.
//
// Album artist is "ALBUMARTIST" ("ALBUM ARTIST" read too), the disc
// "DISCNUMBER"; a total in "DISCTOTAL" or "TOTALDISCS" is an entry of its
// own and stays. The two formats agree on every name but two: both read "URL", "CONTACT"
// and "LINK" as the link; FLAC writes a new link as "URL" and the encoder's
// name as "ENCODEDBY", Ogg Vorbis writes "CONTACT" and "ENCODED". An edit
// rewrites the entries the file already has under whichever name they use. "COMMENT" and "DESCRIPTION" are
// different fields; the comment is "COMMENT" alone.
//
// A field shows the first non-empty value among the entries of its names;
// the comment itself (tags/VorbisComment) keeps every entry.
#include "tags/TagWriteRequest.h"
#include "tags/VorbisComment.h"

#include <QByteArray>
#include <QString>

#include <array>

// The sixteen text fields both formats show, in record order. FLAC's record
// (TVorbisTag) adds the encoder, Ogg's (TOggVorbis) the genre number and
// the comment size.
struct TVorbisFields {
    QString track, title, artist, album, AlbumArtist, year, Genre, comment, lyrics, composer,
        OrigArtist, copyright, URL, EncodedBy, BPM, disc;
};

// The names one format gives a field: the one written and the others read.
struct TVorbisNames {
    const char *written = nullptr;
    std::array<const char *, 2> alsoRead{};

    // Whether an upper-cased comment name fills the field.
    bool Reads(const QByteArray &name) const
    {
        return Matches([&](const char *n) { return name == n; });
    }
    bool Reads(const QString &name) const
    {
        return Matches([&](const char *n) { return name == QLatin1String(n); });
    }

private:
    template <class Equal>
    bool Matches(Equal equal) const
    {
        if (written && equal(written))
            return true;
        for (const char *other : alsoRead)
            if (other && equal(other))
                return true;
        return false;
    }
};

struct TVorbisFieldNames {
    QString TVorbisFields::*field;
    TVorbisNames flac;
    TVorbisNames ogg;
};

// Every field once, in the order Ogg Vorbis writes them.
inline constexpr TVorbisFieldNames kVorbisFieldNames[] = {
    // field                         FLAC                           Ogg Vorbis
    {&TVorbisFields::title,       {"TITLE"},                     {"TITLE"}},
    {&TVorbisFields::artist,      {"ARTIST"},                    {"ARTIST"}},
    {&TVorbisFields::album,       {"ALBUM"},                     {"ALBUM"}},
    {&TVorbisFields::AlbumArtist, {"ALBUMARTIST", {"ALBUM ARTIST"}}, {"ALBUMARTIST", {"ALBUM ARTIST"}}},
    {&TVorbisFields::Genre,       {"GENRE"},                     {"GENRE"}},
    {&TVorbisFields::year,        {"DATE"},                      {"DATE"}},
    {&TVorbisFields::track,       {"TRACKNUMBER"},               {"TRACKNUMBER"}},
    {&TVorbisFields::comment,     {"COMMENT"},                   {"COMMENT"}},
    {&TVorbisFields::composer,    {"COMPOSER"},                  {"COMPOSER"}},
    {&TVorbisFields::OrigArtist,  {"ORIGINALARTIST"},            {"ORIGINALARTIST"}},
    {&TVorbisFields::copyright,   {"COPYRIGHT"},                 {"COPYRIGHT"}},
    {&TVorbisFields::URL,         {"URL", {"CONTACT", "LINK"}},  {"CONTACT", {"URL", "LINK"}}},
    {&TVorbisFields::EncodedBy,   {"ENCODEDBY", {"ENCODED"}},    {"ENCODED", {"ENCODEDBY"}}},
    {&TVorbisFields::lyrics,      {"LYRICS"},                    {"LYRICS"}},
    {&TVorbisFields::BPM,         {"BPM"},                       {"BPM"}},
    {&TVorbisFields::disc,        {"DISCNUMBER"},                {"DISCNUMBER"}},
};

// The sixteen fields as properties of a tag class: Tag holds its record in
// tag_ and stores a value through set(field, value), which fires its change
// event. TFlacTag and TOgg derive from this and declare it a friend.
template <class Tag>
class TVorbisFieldProperties {
public:
    QString track() const { return self().tag_.track; }
    QString title() const { return self().tag_.title; }
    QString artist() const { return self().tag_.artist; }
    QString album() const { return self().tag_.album; }
    QString AlbumArtist() const { return self().tag_.AlbumArtist; }
    QString year() const { return self().tag_.year; }
    QString Genre() const { return self().tag_.Genre; }
    QString comment() const { return self().tag_.comment; }
    QString lyrics() const { return self().tag_.lyrics; }
    QString composer() const { return self().tag_.composer; }
    QString OrigArtist() const { return self().tag_.OrigArtist; }
    QString copyright() const { return self().tag_.copyright; }
    QString URL() const { return self().tag_.URL; }
    QString EncodedBy() const { return self().tag_.EncodedBy; }
    QString BPM() const { return self().tag_.BPM; }
    QString disc() const { return self().tag_.disc; }

    void setTrack(const QString &v) { self().set(self().tag_.track, v); }
    void setTitle(const QString &v) { self().set(self().tag_.title, v); }
    void setArtist(const QString &v) { self().set(self().tag_.artist, v); }
    void setAlbum(const QString &v) { self().set(self().tag_.album, v); }
    void setAlbumArtist(const QString &v) { self().set(self().tag_.AlbumArtist, v); }
    void setYear(const QString &v) { self().set(self().tag_.year, v); }
    void setGenre(const QString &v) { self().set(self().tag_.Genre, v); }
    void setComment(const QString &v) { self().set(self().tag_.comment, v); }
    void setLyrics(const QString &v) { self().set(self().tag_.lyrics, v); }
    void setComposer(const QString &v) { self().set(self().tag_.composer, v); }
    void setOrigArtist(const QString &v) { self().set(self().tag_.OrigArtist, v); }
    void setCopyright(const QString &v) { self().set(self().tag_.copyright, v); }
    void setURL(const QString &v) { self().set(self().tag_.URL, v); }
    void setEncodedBy(const QString &v) { self().set(self().tag_.EncodedBy, v); }
    void setBPM(const QString &v) { self().set(self().tag_.BPM, v); }
    void setDisc(const QString &v) { self().set(self().tag_.disc, v); }

private:
    Tag &self() { return static_cast<Tag &>(*this); }
    const Tag &self() const { return static_cast<const Tag &>(*this); }
};

// FLAC's names of a field.
constexpr TVorbisNames FlacNamesOf(QString TVorbisFields::*field)
{
    for (const TVorbisFieldNames &f : kVorbisFieldNames)
        if (f.field == field)
            return f.flac;
    return {};
}

// The field FLAC alone shows (TVorbisTag::Encoder).
inline constexpr TVorbisNames kFlacEncoderNames{"ENCODER"};

// The fields an item save edited, the same for both formats; each goes
// through the tag's own setter, so its change event and genre rules apply.
// A new track or disc number keeps the total the stored text carries.
template <class VorbisTag>
void SetVorbisItemFields(VorbisTag &tag, const TTagWriteRequest &request)
{
    if (request.Has(TagField::Title)) tag.setTitle(request.Title);
    if (request.Has(TagField::Artist)) tag.setArtist(request.Artist);
    if (request.Has(TagField::Album)) tag.setAlbum(request.Album);
    if (request.Has(TagField::Genre)) tag.setGenre(request.Genre);
    if (request.Has(TagField::Track)) tag.setTrack(TrackTextKeepingTotal(tag.track(), request.Track));
    if (request.Has(TagField::Year)) tag.setYear(request.Year);
    if (request.Has(TagField::Lyrics)) tag.setLyrics(request.Lyrics);
    if (request.Has(TagField::URL)) tag.setURL(request.URL);
    if (request.Has(TagField::AlbumArtist)) tag.setAlbumArtist(request.AlbumArtist);
    if (request.Has(TagField::Disc)) tag.setDisc(TrackTextKeepingTotal(tag.disc(), request.Disc));
    if (request.Has(TagField::Composer)) tag.setComposer(request.Composer);
    if (request.Has(TagField::Comment)) tag.setComment(request.Comment);
}
