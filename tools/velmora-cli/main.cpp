#include "CliCommand.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cli {

static std::vector<Command> &registry()
{
    static std::vector<Command> list;
    return list;
}

Registrar::Registrar(Command command)
{
    registry().push_back(std::move(command));
}

const std::vector<Command> &commands()
{
    return registry();
}

void printOut(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace cli

static void printHelp()
{
    QString text = QStringLiteral("Usage: velmora-cli COMMAND [ARGS...]\n"
                                  "       velmora-cli --help | --version\n\nCommands:\n");
    for (const cli::Command &c : cli::commands())
        text += QStringLiteral("  %1\n").arg(c.usage);
    cli::printOut(text.toUtf8());
}

int main(int argc, char *argv[])
{
#if defined(__GLIBC__)
    // The readers take and free blocks of 64 KiB and more for every file.
    // glibc would return each to the system and map it again, a system call
    // and a flush of the address translation each time, which cost a read
    // run more than its reading. A command is short-lived: freed memory
    // stays for the next file.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    // A core application: QImage reads and writes pictures without a
    // window system, and no platform plug-in (with its fonts, GL and desktop
    // services) is loaded.
    // Pictures made without a screen take Qt's screen-less 100 dpi; the
    // program has always written them at the 96 dpi its screens report, and
    // the bytes of a written picture must not change with the application type.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printHelp();
        return cli::BadUsage;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
        printHelp();
        return cli::Ok;
    }
    if (name == QLatin1String("--version")) {
        cli::printOut(QByteArray("velmora-cli " VELMORA_VERSION "\n"));
        return cli::Ok;
    }
    for (const cli::Command &c : cli::commands()) {
        if (c.name == name)
            return c.run(args);
    }
    cli::printError(QStringLiteral("velmora-cli: unknown command \"%1\" (try --help)").arg(name));
    return cli::BadUsage;
}
