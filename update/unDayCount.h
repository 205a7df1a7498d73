#pragma once
// Date-time registry values in the platform's binary form: an 8-byte
// little-endian floating-point day count since 1899-12-30, the time of day
// as the fraction (local time).
#include <QByteArray>
#include <QDateTime>

#include <optional>

QByteArray DateTimeToDayCount(const QDateTime &when);
// nullopt unless the bytes are exactly 8 and hold a finite, plausible count.
std::optional<QDateTime> DayCountToDateTime(const QByteArray &bytes);
