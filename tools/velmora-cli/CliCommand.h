#pragma once
// Sub-commands of velmora-cli register themselves here; main() dispatches.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace cli {

enum ExitCode { Ok = 0, Failed = 1, BadUsage = 2 };

struct Command {
    QString name;
    QString usage;    // one line, shown by --help
    std::function<int(const QStringList &args)> run;   // args after the command name
};

// Registration from a static object in each command's source file.
struct Registrar {
    explicit Registrar(Command command);
};

const std::vector<Command> &commands();

// Output helpers: standard output takes UTF-8.
void printOut(const QByteArray &text);
void printError(const QString &line);

} // namespace cli
