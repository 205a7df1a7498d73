/*
 * Converts between QDateTime and eight little-endian bytes holding a double, counting days from a
 * fixed local epoch by way of milliseconds.
 */
#include "update/unDayCount.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMaxDays = 3000000.0;   // about the year 10100

} // namespace

QByteArray DateTimeToDayCount(const QDateTime &when)
{
    const QDateTime epoch(kEpoch, QTime(0, 0));
    const double days = double(epoch.msecsTo(when.toLocalTime())) / 86400000.0;
    quint64 bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}

std::optional<QDateTime> DayCountToDateTime(const QByteArray &bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    // A NaN would pass the comparison, so it is tested separately. The bound also keeps the
    // product below, at most about 2.6e14, well within qint64.
    if (!std::isfinite(days) || std::fabs(days) > kMaxDays)
        return std::nullopt;
    const QDateTime epoch(kEpoch, QTime(0, 0));
    return epoch.addMSecs(qint64(std::llround(days * 86400000.0)));
}
