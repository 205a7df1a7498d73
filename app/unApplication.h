#pragma once
// The program's name as the desktop shows it, and the facts of this build.
#include <QDate>
#include <QLocale>
#include <QString>

// "Velmora 1.1": the main window's caption and the application's display
// name. Qt adds the display name to every window title that does not end
// with it, so the two must agree or the title says the name twice.
QString ProgramCaption();
// Sets the application's names and icon; main() runs it before any window.
void SetUpApplicationIdentity();

// The version of the program, as the build names it (e.g. 1.1.0).
QString ProgramVersion();
// The day this program was built.
QDate BuildDate();
// The locale the current language writes dates in (the language table's
// locale entry), else the system's.
QLocale LanguageLocale();
