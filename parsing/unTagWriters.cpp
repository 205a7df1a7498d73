#include "parsing/unTagWriters.h"

#include "tags/AAC.h"
#include "tags/APE.h"
#include "tags/MPCTag.h"
#include "tags/WMATag.h"
#include "tags/mp4tag.h"
#include "tags/FlacTag.h"
#include "tags/OggCommentFile.h"
#include "tags/WavPack.h"
#include "util/unFilesUtils.h"

#include <QObject>

namespace {

using Writer = TTagWriteResult (*)(const TTagWriteRequest &);

// One line per format whose writer has landed.
Writer writerFor(int fileType)
{
    switch (fileType) {
    case FileType::Ape: return SaveApeFromItem;
    case FileType::Mpc: return SaveMpcFromItem;
    case FileType::Aac: return SaveAacFromItem;
    case FileType::Wma: return SaveWmaFromItem;
    case FileType::M4a: return SaveMp4FromItem;
    case FileType::Mp4: return SaveMp4FromItem;
    case FileType::M4b: return SaveMp4FromItem;
    case FileType::Flac: return SaveFlacFromItem;
    case FileType::Ogg: return SaveOggStreamFromItem;
    case FileType::Oga: return SaveOggStreamFromItem;
    case FileType::Opus: return SaveOggStreamFromItem;
    case FileType::WavPack: return SaveWavPackFromItem;
    default:
        return nullptr;
    }
}

} // namespace

bool HasTagWriter(int fileType)
{
    return writerFor(fileType) != nullptr;
}

bool TagWriterHoldsPictures(int fileType)
{
    switch (fileType) {
    case FileType::Mp3:
    case FileType::Wav:
    case FileType::Wma:
    case FileType::Aiff:
    case FileType::M4a:
    case FileType::M4b:
    case FileType::Mp4:
    case FileType::Flac:
    case FileType::Ogg:
        return true;
    default:
        return false;
    }
}

unsigned TagFieldsHeld(int fileType)
{
    // A raw AAC stream carries an ID3v1 tag only (no Lyrics3 block behind
    // it, which decoders would take for a damaged frame).
    if (fileType == FileType::Aac)
        return TagField::All
               & ~(TagField::AlbumArtist | TagField::Disc | TagField::Composer | TagField::Lyrics | TagField::URL);
    return TagField::All;
}

TTagWriteResult WriteTagsForItem(int fileType, const TTagWriteRequest &request)
{
    const Writer writer = writerFor(fileType);
    if (!writer)
        return TTagWriteResult::Failure(QStringLiteral("No tag writer for this file type"));
    // An edit the file has no place for refuses the save rather than being
    // dropped without a word.
    if ((request.Changed & ~TagFieldsHeld(fileType)) != 0)
        return TTagWriteResult::Failure(QStringLiteral("This file type has no place for the edited field"));
    // A picture edit that the file's writer cannot carry refuses the whole
    // save rather than writing the text and dropping the picture.
    if ((!request.NewPicture.isEmpty() || request.DeletePictureIndex >= 0) && !TagWriterHoldsPictures(fileType))
        return TTagWriteResult::Failure(QStringLiteral("Pictures cannot be saved in this file type"));
    return writer(request);
}
