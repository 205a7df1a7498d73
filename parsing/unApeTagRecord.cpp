/*
 * Copies tag fields straight into the parser's public record, overwriting the values there; genre
 * splitting and year trimming are left to LoadFrom, which does them after ReadTags.
 */
#include "parsing/unApeTagRecord.h"

#include "tags/APE.h"

void FillApeRecord(TCustomAudioParser &parser, const TApeTagBlock &tag)
{
    parser.Track = tag.Track();
    parser.DiscText = tag.Disc();
    parser.Disc = tag.DiscNumber();
    parser.Title = tag.Title();
    parser.Artist = tag.Artist();
    parser.Album = tag.Album();
    parser.AlbumArtist = tag.AlbumArtist();
    parser.Year = tag.Year();
    parser.Genre = tag.Genre();
    parser.Comment = tag.Comment();
    parser.Composer = tag.Composer();
    parser.URL = tag.URL();
    parser.Lyrics = tag.Lyrics();
}
