#pragma once
// The longest run of bytes an old and a new version of a file share, for
// the undo journal: a tag save keeps the audio byte for byte, moved at most.
#include <QtGlobal>

struct TSharedRun {
    qint64 OldOffset = 0;
    qint64 NewOffset = 0;
    qint64 Length = 0;   // 0: none found
};

// Tries the shared start, the shared end, the audio moved by the change of
// size, and samples of the old file's middle looked up in the new one; the
// longest run any of them gives wins.
TSharedRun FindSharedRun(const uchar *oldData, qint64 oldSize, const uchar *newData, qint64 newSize);
