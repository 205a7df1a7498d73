/*
 * Builds the sentence for a file that does not play: a reason is picked by the kind of problem,
 * then set into a translated frame with the file's path. Where the language table gives an empty
 * text, the caller's detail stands in.
 */
#include "app/unPlayerMessages.h"

#include "app/unLangIndexes.h"
#include "app/unLanguage.h"

#include <QDir>

namespace {

QString reason(TPlayerProblem problem, const QString &subject, const QString &detail)
{
    switch (problem) {
    case TPlayerProblem::NoOutputDevice: return LangString(LangIndex::PlayerNoOutputDevice);
    case TPlayerProblem::OutputCannotPlay: return LangString(LangIndex::PlayerOutputCannotPlay);
    case TPlayerProblem::NoProgramOpens: return LangString(LangIndex::PlayerNoProgramOpens);
    case TPlayerProblem::NoPlayerSet: return LangString(LangIndex::PlayerNotSet);
    case TPlayerProblem::CannotStart:
        return LangString(LangIndex::PlayerCannotStart).arg(QDir::toNativeSeparators(subject));
    case TPlayerProblem::None:
    case TPlayerProblem::Other: break;
    }
    return detail;
}

} // namespace

QString PlayerProblemText(TPlayerProblem problem, const QString &file, const QString &subject, const QString &detail)
{
    QString why = reason(problem, subject, detail);
    // A language file without these entries still says what happened.
    if (why.isEmpty())
        why = detail;
    const QString frame = LangString(LangIndex::PlayFailedText);
    // Without a frame the detail is returned alone, even when a translated reason was found.
    if (frame.isEmpty())
        return detail;
    // One call fills both places, so a "%2" inside a file name is not taken for a placeholder.
    return frame.arg(QDir::toNativeSeparators(file), why);
}
