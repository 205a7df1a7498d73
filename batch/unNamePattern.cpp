#include "batch/unNamePattern.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QRegularExpression &placeholder()
{
    static const QRegularExpression re(QStringLiteral("%([a-z]+)%"));
    return re;
}

// A track number as the names carry it: the leading number, two digits at
// least ("3/12" gives "03"); any other text as it is.
QString paddedTrack(const QString &value)
{
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch m = number.match(value);
    if (!m.hasMatch())
        return value.trimmed();
    return m.captured(1).rightJustified(2, QLatin1Char('0'));
}

QString valueForName(const QString &name, const TTagValues &values)
{
    QString value = values.value(name).trimmed();
    if (name == QLatin1String("track"))
        value = paddedTrack(value);
    // A value is never a path: "AC/DC" stays one name.
    value.replace(QLatin1Char('/'), QLatin1Char('_'));
    return value;
}

QString expandPart(const QString &part, const TTagValues &values)
{
    QString out;
    qsizetype from = 0;
    auto it = placeholder().globalMatch(part);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += part.mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        out += IsTagValueName(name) ? valueForName(name, values) : m.captured(0);
        from = m.capturedEnd();
    }
    return out + part.mid(from);
}

// The path's last count components, the last without its extension.
QString pathTail(const QString &filePath, int count)
{
    const QFileInfo info(filePath);
    QStringList parts = QFileInfo(info.absolutePath()).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString suffix = info.suffix();
    QString name = info.fileName();
    if (!suffix.isEmpty())
        name.chop(suffix.size() + 1);
    parts.append(name);
    if (parts.size() < count)
        return QString();
    return parts.mid(parts.size() - count).join(QLatin1Char('/'));
}

// The pattern as a regular expression: literal text escaped, each
// placeholder a group (digits for the track), taking as little as it may.
QString patternExpression(const QString &pattern, QStringList &names)
{
    QString re = QStringLiteral("^");
    qsizetype from = 0;
    auto it = placeholder().globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        re += QRegularExpression::escape(pattern.mid(from, m.capturedStart() - from));
        const QString name = m.captured(1);
        if (!IsTagValueName(name)) {
            re += QRegularExpression::escape(m.captured(0));
        } else {
            names.append(name);
            re += name == QLatin1String("track") ? QStringLiteral("(\\d+)") : QStringLiteral("([^/]+?)");
        }
        from = m.capturedEnd();
    }
    return re + QRegularExpression::escape(pattern.mid(from)) + QLatin1Char('$');
}
} // namespace

QStringList ExpandPatternParts(const QString &pattern, const TTagValues &values)
{
    QStringList parts;
    for (const QString &part : pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(expandPart(part, values));
    return parts;
}

QString ExpandPattern(const QString &pattern, const TTagValues &values)
{
    QString out = ExpandPatternParts(pattern, values).join(QLatin1Char('/'));
    if (pattern.startsWith(QLatin1Char('/')))
        out.prepend(QLatin1Char('/'));
    return out;
}

std::optional<TTagValues> ParseFileName(const QString &pattern, const QString &filePath)
{
    QString trimmed = pattern.trimmed();
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    if (trimmed.isEmpty())
        return std::nullopt;
    QStringList names;
    const QRegularExpression re(patternExpression(trimmed, names));
    const int components = int(trimmed.count(QLatin1Char('/'))) + 1;
    const QRegularExpressionMatch m = re.match(pathTail(filePath, components));
    if (!m.hasMatch())
        return std::nullopt;
    TTagValues values;
    for (int i = 0; i < names.size(); ++i) {
        const QString value = m.captured(i + 1).trimmed();
        // A name repeated in the pattern must give the same value each time.
        if (values.contains(names[i]) && values[names[i]] != value)
            return std::nullopt;
        values[names[i]] = names[i] == QLatin1String("track") ? QString::number(value.toInt()) : value;
    }
    return values;
}
