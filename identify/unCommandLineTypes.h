#pragma once
// Runs a program with an argument list (never through a shell) and hands its
// combined standard output and error to a callback in pieces, as they come.
#include <QString>
#include <QStringList>

#include <functional>

using TOutputEvent = std::function<void(const QString &chunk)>;

class TCommandLine {
public:
    TCommandLine() = delete;

    static constexpr int ChunkBytes = 65535;
    static constexpr int WaitMilliseconds = 7200000;   // two hours

    // Answers the program's exit code when waiting (0 without waiting), or
    // -1 when it could not be started (error then says why) or did not end
    // normally. Output bytes are converted from the console (OEM) code page.
    static int Execute(const QString &program, const QStringList &parameters, bool wait,
                       const TOutputEvent &onOutput, QString *error = nullptr);
};
