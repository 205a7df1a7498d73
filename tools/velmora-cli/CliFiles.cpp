/*
 * Turns the arguments of a many-file command into files, options and flags, and prints the JSON
 * result. Parsing stops at the first usage error and hands back its text, so the caller must check
 * that before using the filled structure. Paths from standard input are read after the arguments
 * have parsed, and follow the files named there.
 */
#include "CliFiles.h"

#include "CliCommand.h"

#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace cli {

QStringList pathsFromStdin()
{
    QStringList paths;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return paths;
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        // Only the newline is cut off, so spaces in a name survive, and a last line without a
        // newline is taken whole.
        if (line.endsWith('\n'))
            line.chop(1);
        if (!line.isEmpty())
            paths.append(QFile::decodeName(line));
    }
    return paths;
}

QString parseFileCommandLine(const QStringList &args, const QStringList &options, const QStringList &flags,
                             TFileCommandLine &out, bool needFiles)
{
    bool fromStdin = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            out.Files.append(arg);
        } else if (flags.contains(arg)) {
            out.Flags.append(arg);
        } else if (!options.contains(arg) && arg != QLatin1String("--files-from")) {
            return QStringLiteral("unknown option %1").arg(arg);
        } else if (i + 1 >= args.size()) {
            return QStringLiteral("%1 needs a value").arg(arg);
        } else if (arg == QLatin1String("--files-from")) {
            if (args[++i] != QLatin1String("-"))
                return QStringLiteral("--files-from takes - (the paths on standard input)");
            fromStdin = true;
        } else {
            // The value is consumed whatever it looks like, even if it starts with two dashes. A
            // repeated option collects its values in order.
            out.Options[arg].append(args[++i]);
        }
    }
    if (fromStdin)
        out.Files += pathsFromStdin();
    // An empty list from standard input is no error, so a pipeline that finds nothing still
    // succeeds.
    if (needFiles && out.Files.isEmpty() && !fromStdin)
        return QStringLiteral("no file given");
    return QString();
}

void printJsonArray(const QJsonArray &array)
{
    printOut(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

} // namespace cli
