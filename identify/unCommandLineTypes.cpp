/*
 * Starts a child process and, depending on wait and onOutput, leaves it alone, passes its output
 * on or waits for its exit code. With neither asked for, the child is started detached and no
 * QProcess object is kept. Otherwise output is pumped first, until the child ends or the deadline
 * passes, and the way it ended is judged afterwards.
 */
#include "identify/unCommandLineTypes.h"

#include "platform/unPlatform.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>

int TCommandLine::Execute(const QString &program, const QStringList &parameters, bool wait,
                          const TOutputEvent &onOutput, QString *error)
{
    if (!wait && !onOutput) {
        // Started and left to run on its own.
        if (QProcess::startDetached(program.trimmed(), parameters))
            return 0;
        if (error)
            *error = QStringLiteral("The program could not be started");
        return -1;
    }
    QProcess process;
    // Standard error goes into the same pipe as standard output; the child's
    // input is an empty pipe.
    process.setProcessChannelMode(onOutput ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    process.start(program.trimmed(), parameters, QIODevice::ReadWrite);
    if (!process.waitForStarted(30000)) {
        if (error)
            *error = process.errorString();
        return -1;
    }
    // Gives the child an end of input, so a program that reads its input does not wait for more.
    process.closeWriteChannel();

    if (onOutput) {
        // Read until the child closes its output.
        const QDeadlineTimer deadline(WaitMilliseconds);
        for (;;) {
            while (process.bytesAvailable() > 0) {
                const QByteArray chunk = process.read(ChunkBytes);
                if (!chunk.isEmpty())
                    onOutput(platform::FromOem(chunk));
            }
            if (process.state() == QProcess::NotRunning || deadline.hasExpired())
                break;
            // Slices of at most a second let the loop check state and deadline again. The short
            // second wait keeps it from spinning when the child has closed its output but still
            // runs.
            if (!process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000))))
                process.waitForFinished(50);
        }
        // Delivers what arrived between the last read and the end of the loop.
        const QByteArray rest = process.readAll();
        if (!rest.isEmpty())
            onOutput(platform::FromOem(rest));
    }

    if (!wait) {
        // The child keeps running on its own.
        process.waitForFinished(0);
        return 0;
    }
    // The state is checked first because waitForFinished answers false for a process that has
    // already ended.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(WaitMilliseconds)) {
        process.kill();
        process.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("The program did not end in time");
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        if (error)
            *error = QStringLiteral("The program ended abnormally");
        return -1;
    }
    return process.exitCode();
}
