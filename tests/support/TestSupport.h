#pragma once
// Helpers shared by every test program: where the fixtures are, scratch
// folders, and running the project's own command-line tools.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Folder of committed fixtures (tests/data).
QString dataPath(const QString &relative = QString());
// Folder that holds the built programs (velmora-cli, codegen, ...).
QString binPath(const QString &program = QString());

// A fresh scratch folder removed when the object goes away. It also points
// the registry file and the secret key file into it, so no test touches the
// user's own.
class ScratchDir {
public:
    ScratchDir();
    QString path(const QString &name = QString()) const;
    // Copies a fixture from tests/data into the folder and answers its path.
    QString copyFixture(const QString &relative, const QString &newName = QString()) const;
    // Writes the bytes as a file of the folder and answers its path; a failed
    // write fails the calling test.
    QString writeFile(const QString &name, const QByteArray &bytes) const;
private:
    QTemporaryDir dir_;
    QTemporaryDir journal_;   // the undo journal of the saves the test makes
};

QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &data);
// Names of the files in a folder, hidden ones too, by name; a scratch
// folder's own registry and key files are left out.
QStringList filesIn(const QString &folder);

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;
};
// Runs a program with an argument list (no shell) and waits for it.
ProcessResult run(const QString &program, const QStringList &args, int timeoutMs = 120000);

// Python with mutagen, used as an independent reader in tests.
bool haveProgram(const QString &program);

} // namespace testsupport
