/*
 * Cuts marker-delimited pieces out of strings; one shared search computes the offsets, so
 * extracting and copying answer the same text and differ only in whether the source is shortened.
 */
#include "util/unTagParser.h"

namespace {

struct Span {
    // Stays -1 when no start marker was found; callers test it before using the other offsets.
    qsizetype start = -1;      // index of the start marker
    qsizetype valueFrom = 0;
    qsizetype valueTo = 0;     // exclusive
    qsizetype removeTo = 0;    // exclusive end of the span to remove
};

// For "a[x]c" with markers "[" and "]": start 1, valueFrom 2, valueTo 3, removeTo 4.
Span findSpan(const QString &source, const QString &startMarker, const QString &endMarker)
{
    Span span;
    if (startMarker.isEmpty())
        return span;
    const qsizetype i = source.indexOf(startMarker, 0, Qt::CaseInsensitive);
    if (i < 0)
        return span;
    span.start = i;
    span.valueFrom = i + startMarker.size();
    // Searching from valueFrom lets both markers be identical and skips end markers that come
    // earlier.
    const qsizetype j = endMarker.isEmpty() ? -1 : source.indexOf(endMarker, span.valueFrom, Qt::CaseInsensitive);
    if (j < 0) {
        span.valueTo = source.size();
        span.removeTo = source.size();
    } else {
        span.valueTo = j;
        span.removeTo = j + endMarker.size();
    }
    return span;
}

} // namespace

QString TTagParser::ExtractBetween(QString &source, const QString &startMarker, const QString &endMarker)
{
    const Span span = findSpan(source, startMarker, endMarker);
    if (span.start < 0)
        return QString();
    // Copied before the removal, since the offsets refer to the unshortened source.
    const QString value = source.mid(span.valueFrom, span.valueTo - span.valueFrom);
    source.remove(span.start, span.removeTo - span.start);
    return value;
}

QString TTagParser::CopyBetween(const QString &source, const QString &startMarker, const QString &endMarker)
{
    const Span span = findSpan(source, startMarker, endMarker);
    if (span.start < 0)
        return QString();
    return source.mid(span.valueFrom, span.valueTo - span.valueFrom);
}

QString TTagParser::CopyBefore(const QString &text, const QString &marker)
{
    // An empty marker counts as absent, so the whole text is returned.
    const qsizetype i = marker.isEmpty() ? -1 : text.indexOf(marker, 0, Qt::CaseInsensitive);
    return i < 0 ? text : text.left(i);
}
