#pragma once
// Texts of the batch commands (tag panel, pattern dialogs, undo, export):
// the language table's entry, or the English text when the loaded language
// file has none.
#include "app/unLanguage.h"

#include <QString>

inline QString BatchText(int entry, const char *english)
{
    const QString text = LangString(entry);
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// A text that counts files, rows or changes, with %1 already filled in: the
// "one" entry when the count is 1 ("1 file saved"), the plural otherwise.
inline QString BatchCountText(qsizetype count, int oneEntry, const char *oneEnglish, int manyEntry,
                              const char *manyEnglish)
{
    return (count == 1 ? BatchText(oneEntry, oneEnglish) : BatchText(manyEntry, manyEnglish)).arg(count);
}
