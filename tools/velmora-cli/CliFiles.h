#pragma once
// What the commands over many files share: the file list (names and
// "--files-from -"), the options around it, and the JSON result array.
#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace cli {

// One path per line of standard input; empty lines are skipped. The bytes
// of a line are the file's name as the system spells it.
QStringList pathsFromStdin();

// A command line of the form [--option VALUE | --flag]... FILE...: options
// named in `flags` take no value. "--files-from -" adds the paths on
// standard input. Answers the usage error, empty when the line is fine.
struct TFileCommandLine {
    QStringList Files;
    QMap<QString, QStringList> Options;   // every value of each option, in order
    QStringList Flags;
    QString value(const QString &option) const { return Options.value(option).value(0); }
    bool has(const QString &option) const { return Options.contains(option) || Flags.contains(option); }
};
QString parseFileCommandLine(const QStringList &args, const QStringList &options, const QStringList &flags,
                             TFileCommandLine &out, bool needFiles = true);

// The array on standard output, indented as "read" prints its records.
void printJsonArray(const QJsonArray &array);

} // namespace cli
