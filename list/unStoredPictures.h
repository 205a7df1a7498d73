#pragma once
// The embedded pictures of a music file as the file stores them: the JPEG,
// PNG, ... bytes, for exporting them as files of their own format. The
// parser hands every picture out re-drawn as a BMP, the one shape the
// picture panel shows; an export wants the original.
#include <QByteArray>
#include <QString>

#include <vector>

class TCachedFile;
class TMusicTagExplorerItemData;

namespace StoredPictures {

// The file's pictures in the order the parser counts them; empty for a
// format without pictures or a file that cannot be read.
std::vector<QByteArray> Read(TCachedFile &source);

// The row's picture at the index as GetImage numbers it (a pending picture
// first), as stored; empty when there is none.
QByteArray OfItem(const TMusicTagExplorerItemData &item, int index);

} // namespace StoredPictures
