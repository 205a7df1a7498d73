#pragma once
// The part of the common record that an APE tag fills, the same for
// Monkey's Audio, Musepack and WavPack files.
#include "parsing/unMusicFilesTagParserClasses.h"

class TApeTagBlock;

// Sets Track, Disc (with DiscText), Title, Artist, Album, AlbumArtist, Year,
// Genre, Comment, Composer, URL and Lyrics from the tag's fields.
void FillApeRecord(TCustomAudioParser &parser, const TApeTagBlock &tag);
