#pragma once
// The maker's news messages: the news list XML named by the version file,
// the messages kept in the registry between runs with their read, shown and
// removed marks, and the rule that decides whether a message is shown.
//
// News list XML:
//   <AnyRoot>
//     <Program>velmora</Program>
//     <NewsList>
//       <Message>
//         <ID>7</ID> <Program>velmora</Program> <DaysDelay>3</DaysDelay>
//         <Headline><english>...</english><german>...</german></Headline>
//         <MessageURL><english>http://...</english></MessageURL>
//         <AdditionalURL><english>http://...</english></AdditionalURL>
//         <DaysShow>30</DaysShow>
//         <DateStart>2013-04-01</DateStart> <DateEnd>2013-06-01</DateEnd>
//         <MinProgramBuild>1000</MinProgramBuild> <MaxProgramBuild>0</MaxProgramBuild>
//         <NewsVersion>1</NewsVersion>
//       </Message>
//     </NewsList>
//   </AnyRoot>
// Dates are read from the characters 1-4 (year), 6-7 (month) and 9-10 (day).
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct TProgramNewsMessage {
    int ID = 0;
    QString Program;
    int DaysDelay = 0;
    // Keyed by the language name in lower case ("english", "german", ...).
    QMap<QString, QString> Headline;
    QMap<QString, QString> MessageURL;
    QMap<QString, QString> AdditionalURL;
    int DaysShow = 0;
    QDate DateStart;   // invalid when not set
    QDate DateEnd;
    int MinProgramBuild = 0;
    int MaxProgramBuild = 0;
    int NewsVersion = 0;

    // Kept across runs and across news list updates.
    bool WasReaded = false;
    QDateTime DateNewsFirstShowing;   // invalid until first shown
    bool Removed = false;

    // The text for the language; English when the language has none.
    static QString ForLanguage(const QMap<QString, QString> &texts, const QString &language);
    QString HeadlineFor(const QString &language) const { return ForLanguage(Headline, language); }
    QString MessageUrlFor(const QString &language) const { return ForLanguage(MessageURL, language); }
    QString AdditionalUrlFor(const QString &language) const { return ForLanguage(AdditionalURL, language); }
};

using TProgramNewsList = QList<TProgramNewsMessage>;

// The messages of a news list; nullopt when the text is not well-formed XML
// or has no "NewsList" element.
std::optional<TProgramNewsList> ParseNewsList(const QByteArray &xml);

// The fresh list with the marks of the messages of the same ID in the stored
// one (read, first shown, removed).
TProgramNewsList KeepNewsMarks(TProgramNewsList fresh, const TProgramNewsList &stored);

// The messages under "<regPath>\Update news", one sub-key per message.
TProgramNewsList LoadStoredNews(const QString &regPath);
// Replaces the stored messages by the list; false when a write failed.
bool StoreNews(const QString &regPath, const TProgramNewsList &messages);

// What IsVisible compares a message with.
struct TNewsVisibility {
    QDateTime Now;
    QString Language;            // current interface language
    QDateTime FirstStart;        // the program's first start; invalid = now
    int InternalVersion = 0;     // installed internal version
    int ComponentVersion = 1;
};

// A message is shown when its headline in the language (English when
// missing) is there and not "-", it was not removed, now lies within its
// start and end dates, its delay after the first start has passed, the
// installed build lies within its build range, the component understands
// its news version, and it has not been shown for longer than its days
// (when it has a number of days).
bool IsVisible(const TProgramNewsMessage &message, const TNewsVisibility &context);

// A news page's "<if username>...</endif>" blocks (any case): the inner text
// with "%username%" replaced by the user name (HTML-escaped), or nothing
// when the user name is empty.
QString ApplyUserNameBlocks(const QString &html, const QString &userName);
