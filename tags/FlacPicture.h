#pragma once
// The FLAC picture record: the body of a FLAC PICTURE metadata block, which
// Ogg Vorbis also carries, base64-encoded, as METADATA_BLOCK_PICTURE comment
// entries. A picture read from a file keeps its body byte for byte, so its
// type, description and every other field go back exactly as they came.
#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

class TVorbisComment;

struct TFlacPicture {
    uint32_t BodyLength = 0;
    uint32_t PictureType = 0;
    QByteArray Mime;
    QByteArray Description;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColourDepth = 0;
    uint32_t Colours = 0;
    QByteArray Data;
    QByteArray Body;   // the whole record as stored; a save writes this
};

namespace FlacPicture {

// The picture type of a new picture: "Cover (front)".
constexpr uint32_t kFrontCover = 3;

// The fields of a record, read without ever reading past its end; a record
// cut short keeps the fields before the cut (Data stays empty).
TFlacPicture Parse(const QByteArray &body);

// A new record for picture bytes as they are: front cover, the MIME type
// the bytes declare, no description, the pixel size and colour depth where
// the picture's header tells them. Nothing for empty bytes.
std::optional<TFlacPicture> FromPictureData(const QByteArray &data);

// The MIME type of picture bytes by their signature ("image/jpeg",
// "image/png", ...); "application/octet-stream" for anything else.
QByteArray MimeOf(const QByteArray &data);

// Ogg Vorbis pictures: the comment's METADATA_BLOCK_PICTURE entries (name
// in any case), in entry order. An entry whose value is no base64 record
// still counts, with empty data, so the numbers match the entries.
std::vector<TFlacPicture> OggPictures(const TVorbisComment &comment);
// Adds an entry for the record so that it becomes picture index: before the
// index-th picture entry, or after the last one (at the end when there is
// none). Every other entry keeps its bytes and place.
bool InsertOggPicture(TVorbisComment &comment, int index, const TFlacPicture &picture);
// Removes the index-th picture entry.
bool RemoveOggPicture(TVorbisComment &comment, int index);

} // namespace FlacPicture
