#pragma once
// Why a file could not be played, for the window to word in the user's
// language. The player's Error() keeps the English text with its details.

enum class TPlayerProblem {
    None,
    NoOutputDevice,     // no sound output exists
    OutputCannotPlay,   // the output takes none of the formats the file decodes to
    NoProgramOpens,     // the desktop has no program for the file
    NoPlayerSet,        // the user player's command is empty
    CannotStart,        // the user player's program did not start
    Other,              // the decoder's own reason (Error())
};
