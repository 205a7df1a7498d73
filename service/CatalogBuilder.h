#pragma once
// Turning a tagged music file into a catalogue entry: title, artist, album,
// duration and the first picture from its tags (through the parser factory),
// the audio decoded once to 11025 Hz mono, and the generator run over
// overlapping analysis windows so that an excerpt from anywhere in the song
// finds codes at its own place.
#include "identify/unEPCodegenerator.h"
#include "service/CatalogStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace service {

struct TBuiltEntry {
    TCatalogSong Song;
    TCodes Codes;
    QByteArray CoverJpeg;
    double DecodeSeconds = 0;     // time spent decoding
    double CodegenSeconds = 0;    // time spent in the generator
};

class TCatalogBuilder {
public:
    // Windows start every WindowStep seconds; each covers the generator's
    // analysis length (about 13.3 s). The generator's onset detection adapts
    // its threshold over the whole window, so which onsets it finds depends
    // on where the window started: an excerpt whose start is 3 ms off a
    // window's start already shares only half its codes with that window.
    // Windows every 2 s instead of 6 s find an excerpt's own codes about
    // twice as often, for about twice the postings.
    static constexpr uint32_t WindowStep = 2;
    // Audio beyond this length is left out of a song's codes.
    static constexpr int MaxSeconds = 30 * 60;

    // Reads the file; answers false with the reason it is skipped.
    static bool Build(const QString &path, TBuiltEntry &entry, QString *reason);
    // Codes of PCM already at 11025 Hz mono, over all windows.
    static TCodes CodesOfPcm(const QByteArray &pcm);
    // Whether the name is of a music file type the catalogue takes.
    static bool IsMusicFile(const QString &path);
};

} // namespace service
