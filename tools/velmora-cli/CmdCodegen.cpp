// velmora-cli codegen FILE: the Echoprint code of a music file made by the
// program's own generator, printed as the external generator prints it.
#include "CliCommand.h"

#include "identify/unCodegenJson.h"
#include "identify/unEPCodegenerator.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// Unlike the external generator, this sets no raw sample rate or channel count, because the input
// is a music file to be decoded.
int runCodegen(const QStringList &args)
{
    if (args.size() != 1) {
        cli::printError(QStringLiteral("usage: velmora-cli codegen FILE"));
        return cli::BadUsage;
    }
    const QString path = args.first();
    if (!QFileInfo(path).isFile()) {
        cli::printError(QStringLiteral("codegen: file not found: %1").arg(path));
        return cli::Failed;
    }
    // Started before the generator is built, so the elapsed time covers its construction as well
    // as Generate().
    QElapsedTimer timer;
    timer.start();
    TEchoPrintCodeGenerator generator(path, 0);
    const QString code = generator.Generate();
    // Decoded has a meaning only after Generate(), and is asked before the empty code so that a
    // decoding failure gets its own message.
    if (!generator.AudioSamples()->Decoded) {
        cli::printError(QStringLiteral("codegen: cannot decode the audio of %1").arg(path));
        return cli::Failed;
    }
    if (code.isEmpty()) {
        cli::printError(QStringLiteral("codegen: no code could be made for %1 (silent or too short audio)").arg(path));
        return cli::Failed;
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    // The duration comes from the decoded audio, as the size of a compressed file does not tell
    // its length.
    cli::printOut(CodegenJsonLine(QFileInfo(path).absoluteFilePath(), generator.AudioSamples()->LengthSeconds,
                                  elapsed, generator.CodeCount(), code));
    return cli::Ok;
}

// Constructing this static object is what adds the command to the list that main() dispatches
// from.
const cli::Registrar registrar({QStringLiteral("codegen"), QStringLiteral("codegen FILE"), runCodegen});

} // namespace
