#pragma once
// Writing an item's edits into a file, by format. The music list's item model
// writes MP3, WAV and AIFF (ID3v2) itself; every other format's writer is reached here.
#include "tags/TagWriteRequest.h"

// True when a writer exists for the file's type.
bool HasTagWriter(int fileType);
// True when the item model can write pictures into files of the type.
bool TagWriterHoldsPictures(int fileType);
// The TagField bits of the fields the writer of the type has a place for.
// Raw AAC keeps only an ID3v1 tag: no album artist, disc or composer.
unsigned TagFieldsHeld(int fileType);
// Writes through the writer of the file's type; a type without a writer
// answers a failure and leaves the file alone.
TTagWriteResult WriteTagsForItem(int fileType, const TTagWriteRequest &request);
