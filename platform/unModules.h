#pragma once
// Program modules: parts of the program built as shared libraries of their
// own (the audio codecs, the desktop secret store) and loaded on first use,
// so a command loads only the libraries it uses.
//
// A module NAME is the file libvelmora-NAME.so (velmora-NAME.dll on Windows),
// looked up by full path: in the program's own folder, then, for a program
// run from its build folder, at that folder's top, then in the installed
// module folder. Never through the library search path.
#include <QString>

namespace platform {

// Loads the module once and answers the address of one of its symbols;
// nullptr, with the reason in error, when either cannot be found.
void *ModuleSymbol(const char *module, const char *symbol, QString *error = nullptr);

} // namespace platform
