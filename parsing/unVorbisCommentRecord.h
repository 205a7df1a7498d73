#pragma once
// The part of the common record that a Vorbis comment fills, the same for
// FLAC and Ogg Vorbis files.
#include "parsing/unMusicFilesTagParserClasses.h"

struct TVorbisFields;

// Sets Track and Disc (the number before a "/total", else 0), DiscText,
// Title, Artist, Album, AlbumArtist, Year, Genre, Comment, Composer, URL and
// Lyrics from the comment's fields.
void FillVorbisRecord(TCustomAudioParser &parser, const TVorbisFields &fields);
