#pragma once
// The end of a process that may have used the sound output.
//
// Qt Multimedia 6.4 keeps its PulseAudio engine in a library static. The
// static's destructor disconnects from the sound server without holding the
// engine's main-loop lock, so an event the server sends at that moment (any
// program's stream starting or stopping changes the sink) is dispatched on
// freed state and libpulse aborts the process. Later Qt versions take the
// lock. Until then a program that has played sound ends, once its own
// objects are gone and its files written, without running library statics'
// destructors.
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ExitWithoutLibraryTeardown(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}
