#pragma once
// The interface string table: 4001 texts, indexed 0 to 4000, filled from a
// language file "<Name>.lng" next to the executable. Every caption, hint and
// message of the windows is read through LangString. This unit needs no
// widgets; applying the texts to windows is the caller's part.
//
// Language file format:
//   - FF FE at the start: UTF-16 little-endian text after those two bytes
//     (FE FF: UTF-16 big-endian); otherwise the system ANSI code page.
//   - One entry per line, "index=text"; the text runs to the end of the line
//     and may hold further "=". The index is decimal or "$" hexadecimal,
//     blanks before the digits allowed, nothing after them.
//   - A line holding "//" anywhere is a comment. Lines without "=", with an
//     index that does not convert or lies outside 0..4000 are skipped.
//   - Lines of a UTF-16 file are trimmed (characters up to and including
//     blank at both ends) and "\/" in their text stands for "/", so a text
//     can hold "//" written as "\/\/". Lines of an ANSI file are used as
//     read.
//   - A later line for the same index wins. Entries the file does not
//     mention keep the text of the language loaded before.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class TProgramOptions;

constexpr int LanguageTableSize = 4001;

struct TLanguageEntry {
    int Index = 0;
    QString Text;
};

class TLanguageTable {
public:
    TLanguageTable();

    // The program-wide table.
    static TLanguageTable &Instance();

    QString Get(int index) const;               // empty outside 0..4000
    void Set(int index, const QString &text);   // ignored outside 0..4000
    void Clear();

    // The entries of a language file's bytes, in file order.
    static QList<TLanguageEntry> Parse(const QByteArray &bytes);
    // Sets the entries the bytes hold; the others keep their text.
    void LoadBytes(const QByteArray &bytes);
    // Reads a language file into the table; false when it cannot be read
    // (the table is unchanged then).
    bool LoadFile(const QString &path);

    // Largest language file read (a few hundred KB is a very large one).
    static constexpr qint64 MaxFileSize = 32 * 1024 * 1024;

private:
    std::vector<QString> entries_;
};

// The text of the program-wide table's entry.
QString LangString(int index);

// Sets an action's caption, and its tool tip and status tip from the hint
// entry, unless the table's entry is empty (the design text stays then).
void ApplyLanguageText(QAction *action, int captionEntry, int hintEntry = -1);

// The folder of the executable, where the language files lie
// (VELMORA_LANGUAGE_DIR, when set, names another).
QString LanguageFolder();

// The language names of the ".lng" files in the folder: each file name
// without folder and extension, first character upper-cased, duplicates
// (any case) dropped, sorted without regard to case. These are the items of
// the Language menu.
QStringList LanguageNames(const QString &folder);

// The language file of the name in the folder (the name's case need not
// match the file's); empty when there is none. Names that are not plain
// file names never match.
QString LanguageFilePath(const QString &folder, const QString &name);

struct TLoadLanguageResult {
    QString Name;          // the language name used ("English" for an empty one)
    bool FileLoaded = false;
};

// Loads a language into the program-wide table:
//  1. an empty name means "English";
//  2. the name is written to the registry value "Language" of the program key;
//  3. without a file for it nothing else happens;
//  4. the file is read into the table;
//  5. applyTexts (may be empty) puts the texts on the windows;
//  6. the name becomes the options' current language and the options are
//     stored (also when applyTexts threw).
TLoadLanguageResult LoadLanguage(const QString &name, const QString &folder, TProgramOptions *options,
                                 const std::function<void(const QString &name)> &applyTexts);
