/*
 * Copies a Vorbis comment's texts into the parser's record and derives the track and disc numbers
 * from theirs.
 */
#include "parsing/unVorbisCommentRecord.h"

#include "tags/VorbisFields.h"

void FillVorbisRecord(TCustomAudioParser &parser, const TVorbisFields &fields)
{
    parser.Track = TrackNumberOf(fields.track);
    // The whole text is kept beside its number: "1/2" stays here while Disc becomes 1.
    parser.DiscText = fields.disc;
    parser.Disc = TrackNumberOf(fields.disc);
    parser.AlbumArtist = fields.AlbumArtist;
    parser.Title = fields.title;
    parser.Artist = fields.artist;
    parser.Album = fields.album;
    parser.Year = fields.year;
    parser.Genre = fields.Genre;
    parser.Comment = fields.comment;
    parser.Composer = fields.composer;
    parser.URL = fields.URL;
    parser.Lyrics = fields.lyrics;
}
