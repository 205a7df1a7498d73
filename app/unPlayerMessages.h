#pragma once
// The player's failures as the window words them, in the current language.
#include "audio/unPlayerProblem.h"

#include <QString>

// "<file> cannot be played: <reason>"; the reason of a decoder failure is
// the decoder's own (detail), the others come from the language table.
QString PlayerProblemText(TPlayerProblem problem, const QString &file, const QString &subject, const QString &detail);
