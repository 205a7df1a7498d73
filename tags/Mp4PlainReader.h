#pragma once
// What the MP4 tag operations take from a file: the items of its tag and its
// audio properties, as TagLib's MP4 file gives them.
//
// TagLib builds a tree of every atom of the movie (each with its own
// allocations) before it looks at the few the tag operations need, which
// costs more than everything else in reading a small file. The plain reader
// answers for the layout nearly every file has, straight from the cached
// bytes; wherever a file leaves that layout, or TagLib could read it another
// way, it declines and TagLib reads the file. Both must agree wherever the
// plain reader answers; the MP4 tests and the MP4 fuzz target check that.
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/mp4properties.h>
#include <taglib/tbytevector.h>

class TCachedFile;

struct TMp4Contents {
    TagLib::MP4::ItemMap Items;
    int SampleRate = 0;
    int Bitrate = 0;
    // The sample entry's channel field, as TagLib reports it.
    int Channels = 0;
    // From the AAC decoder configuration of the first track that has one;
    // 0 when none does.
    int ConfiguredChannels = 0;
    int LengthInMilliseconds = 0;
    TagLib::MP4::Properties::Codec Codec = TagLib::MP4::Properties::Unknown;
};

// Reads a file of the plain layout; false (the contents left unspecified)
// for any other.
bool ReadPlainMp4(TCachedFile &file, TMp4Contents &contents);

// The same as TagLib's MP4 file reads them, for any file TagLib takes; false
// for one it refuses. (With the tag operations, which are built on TagLib.)
bool ReadMp4WithTagLib(TCachedFile &file, TMp4Contents &contents);

// Whether two readings agree in everything the tag operations use: every
// item with its value and data type, and the audio properties.
bool SameMp4Contents(const TMp4Contents &a, const TMp4Contents &b);

// The channel count of the AAC decoder configuration ("esds") in the first
// entry of a sample description atom (stsd, header included); 0 when there is
// none. The sample entry's own channel field is a fixed 2 in files written by
// the ISO rules (ffmpeg writes it so for mono), so it cannot be trusted.
int AacConfiguredChannels(const TagLib::ByteVector &stsd);
