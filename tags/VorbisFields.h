#pragma once
// The tag fields of a Vorbis comment as the FLAC (TFlacTag) and Ogg Vorbis
// (TOgg) tag classes show them, and the comment names that carry each field in
// either format. Names are matched after upper-casing on read.
//
// The two formats agree on every name but three: FLAC also reads "URL" as the
// link and writes the link as "URL" and the encoder's name as "ENCODEDBY";
// Ogg Vorbis also reads "DESCRIPTION" as the comment and writes "CONTACT" and
// "ENCODED".
#include "tags/TagWriteRequest.h"

#include <QByteArray>
#include <QString>

#include <array>

// The fifteen text fields both formats show, in record order. FLAC's record
// (TVorbisTag) adds the disc and the encoder, Ogg's (TOggVorbis) the genre
// number and the comment size.
struct TVorbisFields {
    QString track, title, artist, album, AlbumArtist, year, Genre, comment, lyrics, composer,
        OrigArtist, copyright, URL, EncodedBy, BPM;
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
    {&TVorbisFields::AlbumArtist, {"ENSEMBLE"},                  {"ENSEMBLE"}},
    {&TVorbisFields::Genre,       {"GENRE"},                     {"GENRE"}},
    {&TVorbisFields::year,        {"DATE"},                      {"DATE"}},
    {&TVorbisFields::track,       {"TRACKNUMBER"},               {"TRACKNUMBER"}},
    {&TVorbisFields::comment,     {"COMMENT"},                   {"COMMENT", {"DESCRIPTION"}}},
    {&TVorbisFields::composer,    {"COMPOSER"},                  {"COMPOSER"}},
    {&TVorbisFields::OrigArtist,  {"ORIGINALARTIST"},            {"ORIGINALARTIST"}},
    {&TVorbisFields::copyright,   {"COPYRIGHT"},                 {"COPYRIGHT"}},
    {&TVorbisFields::URL,         {"URL", {"CONTACT", "LINK"}},  {"CONTACT", {"LINK"}}},
    {&TVorbisFields::EncodedBy,   {"ENCODEDBY", {"ENCODED"}},    {"ENCODED", {"ENCODEDBY"}}},
    {&TVorbisFields::lyrics,      {"LYRICS"},                    {"LYRICS"}},
    {&TVorbisFields::BPM,         {"BPM"},                       {"BPM"}},
};

// FLAC's names of a field.
constexpr TVorbisNames FlacNamesOf(QString TVorbisFields::*field)
{
    for (const TVorbisFieldNames &f : kVorbisFieldNames)
        if (f.field == field)
            return f.flac;
    return {};
}

// The fields FLAC alone shows (TVorbisTag::disc and TVorbisTag::Encoder).
inline constexpr TVorbisNames kFlacDiscNames{"DISCNUMBER"};
inline constexpr TVorbisNames kFlacEncoderNames{"ENCODER"};

// The fields an item save writes, the same for both formats; each goes
// through the tag's own setter, so its change event and genre rules apply.
template <class VorbisTag>
void SetVorbisItemFields(VorbisTag &tag, const TTagWriteRequest &request)
{
    tag.setTitle(request.Title);
    tag.setArtist(request.Artist);
    tag.setAlbum(request.Album);
    tag.setGenre(request.Genre);
    tag.setTrack(request.TrackText);
    tag.setYear(request.Year);
    tag.setLyrics(request.Lyrics);
    tag.setURL(request.URL);
}
