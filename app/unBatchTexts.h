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
