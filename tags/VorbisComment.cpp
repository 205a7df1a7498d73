/*
 * Takes a Vorbis comment block apart into a vendor string and raw "NAME=value" entries, edits
 * those entries by field, and puts the block back together. Entries stay as the bytes that were
 * read, so those an edit does not match are serialized unchanged and in order. Lookups and edits
 * decide through the same name test which entries belong to a field. The track helpers at the end
 * work on the text of a value.
 */
#include "tags/VorbisComment.h"

#include "tags/VorbisFields.h"

namespace {

bool readLe32(const QByteArray &data, qsizetype &pos, uint32_t &v)
{
    if (data.size() - pos < 4)
        return false;
    const auto *u = reinterpret_cast<const uint8_t *>(data.constData() + pos);
    v = uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
    pos += 4;
    return true;
}

// The length is compared in 64 bits before it is narrowed, so a damaged length such as 0xFFFFFFFF
// is refused instead of turning negative. On failure the position stays put.
bool readBytes(const QByteArray &data, qsizetype &pos, uint32_t n, QByteArray &out)
{
    if (qint64(data.size() - pos) < qint64(n))
        return false;
    out = data.mid(pos, qsizetype(n));
    pos += qsizetype(n);
    return true;
}

void appendLe32(QByteArray &out, uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

} // namespace

// Reads from pos and leaves it just after the last entry. When an entry is cut short, the entries
// before it are kept and pos returns to the start of the broken one, so the caller still knows
// where the readable part ends.
bool TVorbisComment::Parse(const QByteArray &data, qsizetype &pos)
{
    Vendor.clear();
    Entries.clear();
    uint32_t n = 0;
    uint32_t count = 0;
    if (!readLe32(data, pos, n) || !readBytes(data, pos, n, Vendor) || !readLe32(data, pos, count))
        return false;
    // Every entry takes at least its 4-byte length, so a count larger than
    // the data allows stops at the data's end.
    for (uint32_t i = 0; i < count; ++i) {
        QByteArray entry;
        const qsizetype entryStart = pos;
        if (!readLe32(data, pos, n) || !readBytes(data, pos, n, entry)) {
            pos = entryStart;
            return false;
        }
        Entries.push_back(std::move(entry));
    }
    return true;
}

QByteArray TVorbisComment::Serialize() const
{
    QByteArray out;
    appendLe32(out, uint32_t(Vendor.size()));
    out += Vendor;
    appendLe32(out, uint32_t(Entries.size()));
    for (const QByteArray &entry : Entries) {
        appendLe32(out, uint32_t(entry.size()));
        out += entry;
    }
    return out;
}

// Only a to z are changed, byte by byte, so the result depends on no locale and other bytes stay
// as stored.
QByteArray TVorbisComment::UpperName(const QByteArray &entry)
{
    const qsizetype eq = entry.indexOf('=');
    QByteArray name = eq < 0 ? entry : entry.left(eq);
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

QString TVorbisComment::ValueOf(const QByteArray &entry)
{
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1));
}

namespace {
// An entry without "=" names no field.
bool belongsTo(const QByteArray &entry, const TVorbisNames &names)
{
    return entry.contains('=') && names.Reads(TVorbisComment::UpperName(entry));
}
} // namespace

QStringList TVorbisComment::Values(const TVorbisNames &names) const
{
    QStringList values;
    for (const QByteArray &entry : Entries)
        if (belongsTo(entry, names))
            values << ValueOf(entry);
    return values;
}

// Skips entries with an empty value, while Has counts them: with "TITLE=" alone, Has is true and
// this returns an empty string.
QString TVorbisComment::FirstValue(const TVorbisNames &names) const
{
    for (const QByteArray &entry : Entries)
        if (belongsTo(entry, names) && !ValueOf(entry).isEmpty())
            return ValueOf(entry);
    return QString();
}

bool TVorbisComment::Has(const TVorbisNames &names) const
{
    for (const QByteArray &entry : Entries)
        if (belongsTo(entry, names))
            return true;
    return false;
}

// The first matching entry takes the new value in its old place and further matches are dropped,
// so a field with three values ends up with one. An empty value removes them all.
void TVorbisComment::Set(const TVorbisNames &names, const QString &value)
{
    bool placed = value.isEmpty();
    std::vector<QByteArray> kept;
    kept.reserve(Entries.size() + 1);
    for (QByteArray &entry : Entries) {
        if (!belongsTo(entry, names)) {
            kept.push_back(std::move(entry));
        } else if (!placed) {
            // Keeps the name as the file spells it: "Title=Old" becomes "Title=New". The preferred
            // written name is used only for a field that had no entry.
            kept.push_back(entry.left(entry.indexOf('=') + 1) + value.toUtf8());
            placed = true;
        }
    }
    if (!placed)
        kept.push_back(QByteArray(names.written) + '=' + value.toUtf8());
    Entries = std::move(kept);
}

int TrackNumberOf(const QString &text)
{
    const QString number = text.section(QLatin1Char('/'), 0, 0).trimmed();
    bool ok = false;
    const int n = number.toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// "3/12" with track 4 gives "4/12", while "3/" gives just "4" because a blank total is dropped. A
// track of 0 or less clears the text, total included.
QString TrackTextKeepingTotal(const QString &stored, int track)
{
    if (track <= 0)
        return QString();
    const qsizetype slash = stored.indexOf(QLatin1Char('/'));
    QString total = slash < 0 ? QString() : stored.mid(slash);
    if (total.mid(1).trimmed().isEmpty())
        total.clear();
    return QString::number(track) + total;
}
