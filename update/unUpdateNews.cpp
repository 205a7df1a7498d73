/*
 * Reads a news list from XML, keeps it in the registry and decides which messages to show. A
 * downloaded list goes through ParseNewsList(), then KeepNewsMarks() copies the user's marks from
 * the stored list into it, and StoreNews() writes the result for LoadStoredNews() to read back.
 * The marks have to be merged before storing, because StoreNews() replaces everything under its
 * key. Language texts are keyed in lower case throughout, which the lookup with its English
 * fallback relies on.
 */
#include "update/unUpdateNews.h"

#include "platform/unRegistry.h"
#include "update/unDayCount.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

const QString kNewsKey = QStringLiteral("\\Update news");
const QString kEnglish = QStringLiteral("english");

// Makes sure of a leading backslash: "Software\X" becomes "\Software\X", and a path that already
// has one is unchanged.
QString absoluteKey(const QString &key)
{
    return key.startsWith(QLatin1Char('\\')) ? key : QLatin1Char('\\') + key;
}

// "2013-04-18": year from characters 1-4, month 6-7, day 9-10.
QDate parseNewsDate(const QString &text)
{
    // Text after the tenth character is ignored and the separators are not checked. An impossible
    // day such as 2013-02-30 gives an invalid QDate, which IsVisible() treats as no limit.
    if (text.size() < 10)
        return QDate();
    bool okYear = false, okMonth = false, okDay = false;
    const int year = text.mid(0, 4).toInt(&okYear);
    const int month = text.mid(5, 2).toInt(&okMonth);
    const int day = text.mid(8, 2).toInt(&okDay);
    if (!okYear || !okMonth || !okDay)
        return QDate();
    return QDate(year, month, day);
}

// Text that is not a number gives 0, the same as a missing element.
int toInt(const QString &text)
{
    return text.trimmed().toInt();
}

// The children of the current element, one text per child, keyed by the
// child's name in lower case.
QMap<QString, QString> readLanguageTexts(QXmlStreamReader &xml)
{
    QMap<QString, QString> texts;
    // Reading the text ends on the closing tag of the same element, so name() is the same
    // whichever argument is evaluated first. If a language occurs twice, the later text wins.
    while (xml.readNextStartElement())
        texts.insert(xml.name().toString().toLower(), xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed());
    return texts;
}

TProgramNewsMessage readMessage(QXmlStreamReader &xml)
{
    TProgramNewsMessage m;
    // Each branch has to read its element to the end, or the loop would go down into that
    // element's children. Unknown elements are read as text and dropped.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        if (name == QLatin1String("Headline"))
            m.Headline = readLanguageTexts(xml);
        else if (name == QLatin1String("MessageURL"))
            m.MessageURL = readLanguageTexts(xml);
        else if (name == QLatin1String("AdditionalURL"))
            m.AdditionalURL = readLanguageTexts(xml);
        else {
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (name == QLatin1String("ID"))
                m.ID = toInt(text);
            else if (name == QLatin1String("Program"))
                m.Program = text;
            else if (name == QLatin1String("DaysDelay"))
                m.DaysDelay = toInt(text);
            else if (name == QLatin1String("DaysShow"))
                m.DaysShow = toInt(text);
            else if (name == QLatin1String("DateStart"))
                m.DateStart = parseNewsDate(text);
            else if (name == QLatin1String("DateEnd"))
                m.DateEnd = parseNewsDate(text);
            else if (name == QLatin1String("MinProgramBuild"))
                m.MinProgramBuild = toInt(text);
            else if (name == QLatin1String("MaxProgramBuild"))
                m.MaxProgramBuild = toInt(text);
            else if (name == QLatin1String("NewsVersion"))
                m.NewsVersion = toInt(text);
        }
    }
    return m;
}

// Language maps are stored as one value per language: "<prefix>.<language>".
void writeTexts(TRegistry &reg, const QString &prefix, const QMap<QString, QString> &texts)
{
    // For example, the English headline becomes the value "Headline.english".
    for (auto it = texts.begin(); it != texts.end(); ++it)
        reg.WriteString(prefix + QLatin1Char('.') + it.key(), it.value());
}

QMap<QString, QString> readTexts(const TRegistry &reg, const QStringList &valueNames, const QString &prefix)
{
    QMap<QString, QString> texts;
    // The dot belongs to the prefix, so a value whose name merely begins with the same word is not
    // taken. What follows it, in lower case, is the language.
    const QString start = prefix + QLatin1Char('.');
    for (const QString &name : valueNames)
        if (name.startsWith(start, Qt::CaseInsensitive))
            texts.insert(name.mid(start.size()).toLower(), reg.ReadStringDef(name, QString()));
    return texts;
}

QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

QString TProgramNewsMessage::ForLanguage(const QMap<QString, QString> &texts, const QString &language)
{
    // An empty text counts as missing, so it falls back to English as well. Without an English
    // text the result is empty.
    const QString text = texts.value(language.toLower());
    return text.isEmpty() ? texts.value(kEnglish) : text;
}

std::optional<TProgramNewsList> ParseNewsList(const QByteArray &xmlText)
{
    // QXmlStreamReader reads no external entities and no DTD-declared ones,
    // so a hostile list cannot make it read files or expand without end.
    QXmlStreamReader xml(xmlText);
    // The name of the root element is not checked, only that there is one; empty input ends here.
    if (!xml.readNextStartElement())
        return std::nullopt;
    TProgramNewsList messages;
    // Tells an empty news list, which is a valid result, from a document that has no list at all.
    bool haveList = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("NewsList")) {
            haveList = true;
            while (xml.readNextStartElement())
                messages.append(readMessage(xml));
        } else {
            // Without this the next call would enter the unwanted element and take its children
            // for children of the root.
            xml.skipCurrentElement();
        }
    }
    // A document that breaks off halfway sets the error, and the messages read so far are
    // discarded, so a caller never gets part of a list.
    if (xml.hasError() || !haveList)
        return std::nullopt;
    return messages;
}

TProgramNewsList KeepNewsMarks(TProgramNewsList fresh, const TProgramNewsList &stored)
{
    // Only the three marks come from the stored message; its texts, dates and limits give way to
    // the fresh ones. Messages with a new ID keep their own marks, and stored messages missing
    // from the fresh list are dropped.
    for (TProgramNewsMessage &message : fresh) {
        for (const TProgramNewsMessage &old : stored) {
            if (old.ID != message.ID)
                continue;
            message.WasReaded = old.WasReaded;
            message.DateNewsFirstShowing = old.DateNewsFirstShowing;
            message.Removed = old.Removed;
            break;
        }
    }
    return fresh;
}

TProgramNewsList LoadStoredNews(const QString &regPath)
{
    TProgramNewsList messages;
    if (regPath.isEmpty())
        return messages;
    const QString base = absoluteKey(regPath) + kNewsKey;
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(base))
        return messages;
    const QStringList keys = reg.GetKeyNames();
    for (const QString &key : keys) {
        TRegistry item;
        // A message whose key cannot be opened is left out, and the others still load.
        if (!item.OpenKeyReadOnly(base + QLatin1Char('\\') + key))
            continue;
        const QStringList names = item.GetValueNames();
        TProgramNewsMessage m;
        m.ID = item.ReadIntegerDef(QStringLiteral("ID"), 0);
        m.Program = item.ReadStringDef(QStringLiteral("Program"), QString());
        m.DaysDelay = item.ReadIntegerDef(QStringLiteral("DaysDelay"), 0);
        m.Headline = readTexts(item, names, QStringLiteral("Headline"));
        m.MessageURL = readTexts(item, names, QStringLiteral("MessageURL"));
        m.AdditionalURL = readTexts(item, names, QStringLiteral("AdditionalURL"));
        m.DaysShow = item.ReadIntegerDef(QStringLiteral("DaysShow"), 0);
        m.DateStart = parseNewsDate(item.ReadStringDef(QStringLiteral("DateStart"), QString()));
        m.DateEnd = parseNewsDate(item.ReadStringDef(QStringLiteral("DateEnd"), QString()));
        m.MinProgramBuild = item.ReadIntegerDef(QStringLiteral("MinProgramBuild"), 0);
        m.MaxProgramBuild = item.ReadIntegerDef(QStringLiteral("MaxProgramBuild"), 0);
        m.NewsVersion = item.ReadIntegerDef(QStringLiteral("NewsVersion"), 0);
        m.WasReaded = item.ReadBoolDef(QStringLiteral("WasReaded"), false);
        // A missing or implausible value leaves the date invalid, which IsVisible() takes as not
        // shown yet.
        if (const auto shown = item.ReadBinary(QStringLiteral("DateNewsFirstShowing")))
            m.DateNewsFirstShowing = DayCountToDateTime(*shown).value_or(QDateTime());
        m.Removed = item.ReadBoolDef(QStringLiteral("Removed"), false);
        messages.append(m);
    }
    // Key names are text, where "10" sorts before "2"; sorting by the number puts the messages in
    // ID order.
    std::sort(messages.begin(), messages.end(),
              [](const TProgramNewsMessage &a, const TProgramNewsMessage &b) { return a.ID < b.ID; });
    return messages;
}

bool StoreNews(const QString &regPath, const TProgramNewsList &messages)
{
    if (regPath.isEmpty())
        return false;
    const QString base = absoluteKey(regPath) + kNewsKey;
    TRegistry reg;
    // The old key goes first, so messages that have left the list do not come back on the next
    // load. An empty list therefore just clears the store and returns true.
    if (reg.KeyExists(base))
        reg.DeleteKey(base);
    bool ok = true;
    for (const TProgramNewsMessage &m : messages) {
        // The ID names the subkey, so it has to be unique within the list.
        if (!reg.OpenKey(base + QLatin1Char('\\') + QString::number(m.ID), true)) {
            ok = false;
            continue;
        }
        reg.WriteDWord(QStringLiteral("ID"), uint32_t(m.ID));
        reg.WriteString(QStringLiteral("Program"), m.Program);
        reg.WriteDWord(QStringLiteral("DaysDelay"), uint32_t(m.DaysDelay));
        writeTexts(reg, QStringLiteral("Headline"), m.Headline);
        writeTexts(reg, QStringLiteral("MessageURL"), m.MessageURL);
        writeTexts(reg, QStringLiteral("AdditionalURL"), m.AdditionalURL);
        reg.WriteDWord(QStringLiteral("DaysShow"), uint32_t(m.DaysShow));
        reg.WriteString(QStringLiteral("DateStart"), dateText(m.DateStart));
        reg.WriteString(QStringLiteral("DateEnd"), dateText(m.DateEnd));
        reg.WriteDWord(QStringLiteral("MinProgramBuild"), uint32_t(m.MinProgramBuild));
        reg.WriteDWord(QStringLiteral("MaxProgramBuild"), uint32_t(m.MaxProgramBuild));
        reg.WriteDWord(QStringLiteral("NewsVersion"), uint32_t(m.NewsVersion));
        reg.WriteDWord(QStringLiteral("WasReaded"), m.WasReaded ? 1u : 0u);
        // An invalid date is not written, and its absence reads back as an invalid date.
        if (m.DateNewsFirstShowing.isValid())
            reg.WriteBinary(QStringLiteral("DateNewsFirstShowing"), DateTimeToDayCount(m.DateNewsFirstShowing));
        reg.WriteDWord(QStringLiteral("Removed"), m.Removed ? 1u : 0u);
        // Flush() stands first so that it runs even after an earlier message has failed.
        ok = reg.Flush() && ok;
    }
    return ok;
}

bool IsVisible(const TProgramNewsMessage &m, const TNewsVisibility &c)
{
    const QString headline = m.HeadlineFor(c.Language);
    // A headline of a single "-" hides the message just as an empty one does.
    if (headline.isEmpty() || headline == QLatin1String("-") || m.Removed)
        return false;
    const QDate today = c.Now.date();
    // The start day is included and the end day is not: from 2013-04-18 to 2013-04-20 the message
    // shows on the 18th and 19th.
    if (m.DateStart.isValid() && today < m.DateStart)
        return false;
    if (m.DateEnd.isValid() && today >= m.DateEnd)
        return false;
    // With no known first start the elapsed time is zero, so any positive delay hides the message.
    // A DaysDelay of 3 needs 259200 seconds; qint64 is used because an int product would overflow
    // from 24856 days on.
    const QDateTime firstStart = c.FirstStart.isValid() ? c.FirstStart : c.Now;
    if (firstStart.secsTo(c.Now) < qint64(m.DaysDelay) * 86400)
        return false;
    // Both build limits are inclusive, and 0 or less means no limit.
    if (m.MinProgramBuild > 0 && c.InternalVersion < m.MinProgramBuild)
        return false;
    if (m.MaxProgramBuild > 0 && c.InternalVersion > m.MaxProgramBuild)
        return false;
    if (c.ComponentVersion < m.NewsVersion)
        return false;
    // The period runs from the first showing, not from DateStart, so a message not shown yet
    // cannot expire here. With DaysShow at 7 it is still visible at exactly 604800 seconds.
    if (m.DaysShow > 0 && m.DateNewsFirstShowing.isValid() && m.DateNewsFirstShowing.secsTo(c.Now) > qint64(m.DaysShow) * 86400)
        return false;
    return true;
}

QString ApplyUserNameBlocks(const QString &html, const QString &userName)
{
    // The lazy group ends each block at the nearest closing mark, so the text between two blocks
    // survives. The dot has to match line breaks too, since a block may span several lines.
    static const QRegularExpression block(QStringLiteral("<if username>(.*?)</endif>"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    // Escaped because the name goes into HTML, where a "<" in it would otherwise start a tag.
    const QString escapedName = userName.toHtmlEscaped();
    QString result;
    qsizetype last = 0;
    auto it = block.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += html.mid(last, match.capturedStart() - last);
        // Without a name the whole block disappears, wording included: "Hello", a block holding ",
        // %username%" and then "!" give "Hello, Ann!" for Ann and "Hello!" for no name. A
        // placeholder outside a block is left as it is.
        if (!userName.isEmpty()) {
            QString inner = match.captured(1);
            result += inner.replace(QStringLiteral("%username%"), escapedName, Qt::CaseInsensitive);
        }
        last = match.capturedEnd();
    }
    // Adds the text after the last block, or the whole input if there was none.
    result += html.mid(last);
    return result;
}
