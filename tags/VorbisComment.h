#pragma once
// A Vorbis comment as FLAC and Ogg Vorbis store it: the vendor string and the
// full ordered list of entries ("NAME=value", any name, any case, names
// repeated), each kept as its bytes. A save changes the entries of the
// fields that were edited and writes every other entry back byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct TVorbisNames;

class TVorbisComment {
public:
    QByteArray Vendor;
    std::vector<QByteArray> Entries;

    // Reads the vendor, the count and the entries from data at pos (the
    // layout both formats share). Entries read before a cut stay; false when
    // the list is cut short. pos ends after the last entry read.
    bool Parse(const QByteArray &data, qsizetype &pos);
    // The vendor and the entries in the same layout.
    QByteArray Serialize() const;

    // The values of the entries whose name (case ignored) the names read, in
    // entry order.
    QStringList Values(const TVorbisNames &names) const;
    // The first value that is not empty; empty when there is none.
    QString FirstValue(const TVorbisNames &names) const;
    bool Has(const TVorbisNames &names) const;
    // Makes value the field's only value: the first entry of the field keeps
    // its place and the spelling of its name, later ones go; with no entry
    // yet, one is added at the end under the written name. An empty value
    // removes the field's entries.
    void Set(const TVorbisNames &names, const QString &value);

    // The name of an entry, upper-cased (ASCII letters); the whole entry
    // when it holds no "=".
    static QByteArray UpperName(const QByteArray &entry);
    static QString ValueOf(const QByteArray &entry);
};

// The track text to store for a new track number, keeping a total the
// stored text carries ("3/12" with 4 gives "4/12"); empty for 0 (cleared).
QString TrackTextKeepingTotal(const QString &stored, int track);
// The track (or disc) number of a text: "3", "03" and "3/12" give 3;
// anything else gives 0.
int TrackNumberOf(const QString &text);
