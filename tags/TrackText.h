#pragma once
// Track texts of the formats that keep the track as text ("3" or "3/12").
#include <QString>

// The text to store for an edited track number: a number alone keeps the
// total the stored text has ("3/12" edited to 4 gives "4/12"); an empty
// number (the track cleared) removes the track, total and all.
inline QString TrackKeepingTotal(const QString &number, const QString &stored)
{
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('/')))
        return trimmed;
    const qsizetype slash = stored.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return trimmed;
    const QString total = stored.mid(slash + 1).trimmed();
    return total.isEmpty() ? trimmed : trimmed + QLatin1Char('/') + total;
}

// The number of a "3" or "3/12" text; 0 when it does not start with one.
inline int TrackNumberOf(const QString &text)
{
    bool ok = false;
    const int number = text.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    return ok && number > 0 ? number : 0;
}
