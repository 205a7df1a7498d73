#pragma once
// Marker-based text scanning: the markers are found without regard to case,
// the answered text keeps its own case.
#include <QString>

class TTagParser {
public:
    TTagParser() = delete;

    // The text between the first start marker and the next end marker (to the
    // end of the source when the end marker is empty or absent); the span from
    // the start marker through the end marker is removed from the source. An
    // absent start marker answers empty text and leaves the source unchanged.
    static QString ExtractBetween(QString &source, const QString &startMarker, const QString &endMarker);
    // The same without changing the source.
    static QString CopyBetween(const QString &source, const QString &startMarker, const QString &endMarker);
    // The text before the first occurrence of the marker; all of it when the
    // marker does not occur.
    static QString CopyBefore(const QString &text, const QString &marker);
};
