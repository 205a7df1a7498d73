// The WAV tests share the ID3v2 tests' builders and mutagen oracle.
#include "../id3v2/Id3TestHelpers.cpp"
