/*
 * Fetches the raw bytes of the pictures embedded in a music file. Read picks a tag reader by the
 * file type of the source's name and collects each picture's data in the tag's own order; a type
 * without a reader gives an empty list. OfItem answers for a single picture of a list item,
 * placing the item's NewPicture ahead of those stored in the file.
 */
#include "list/unStoredPictures.h"

#include "list/unVelmoraClasses.h"
#include "tags/CachedFile.h"
#include "tags/FlacTag.h"
#include "tags/ID3v2.h"
#include "tags/WMATag.h"
#include "tags/mp4tag.h"
#include "tags/ogg.h"
#include "util/unFilesUtils.h"

namespace StoredPictures {

namespace {

std::vector<QByteArray> id3v2Pictures(TCachedFile &source)
{
    TId3v2TagFile tag;
    tag.SetFile(source);
    std::vector<QByteArray> pictures;
    if (tag.Valid())
        for (const AList &picture : tag.Pictures())
            pictures.push_back(picture.Data);
    return pictures;
}

std::vector<QByteArray> wmaPictures(TCachedFile &source)
{
    TWMATag tag;
    tag.ReadFrom(source);
    // No validity test here: the list is whatever the tag holds after ReadFrom.
    std::vector<QByteArray> pictures;
    for (const TWMATag::AList &picture : tag.PictureList())
        pictures.push_back(picture.Data);
    return pictures;
}

std::vector<QByteArray> mp4Pictures(TCachedFile &source)
{
    TMp4Tag tag;
    tag.SetFile(source);
    std::vector<QByteArray> pictures;
    // An invalid tag gives an empty list, the same answer as a file without pictures.
    if (!tag.Valid)
        return pictures;
    const int count = tag.ImagesCount();
    for (int i = 0; i < count; ++i)
        pictures.push_back(tag.PictureData(i));
    return pictures;
}

// Shared by the FLAC and Ogg readers, whose tags both list TFlacPicture.
std::vector<QByteArray> dataOf(const std::vector<TFlacPicture> &pictures)
{
    std::vector<QByteArray> data;
    for (const TFlacPicture &picture : pictures)
        data.push_back(picture.Data);
    return data;
}

std::vector<QByteArray> flacPictures(TCachedFile &source)
{
    TFlacTag tag;
    tag.SetFile(source);
    return tag.Valid() ? dataOf(tag.File().Pictures()) : std::vector<QByteArray>();
}

std::vector<QByteArray> oggPictures(TCachedFile &source)
{
    TOgg tag;
    tag.SetFile(source);
    return tag.Valid() ? dataOf(tag.Pictures()) : std::vector<QByteArray>();
}

} // namespace

// The formats whose parsers count pictures, read as those parsers read them.
std::vector<QByteArray> Read(TCachedFile &source)
{
    switch (TFilesUtils::GetFileType(source.FileName())) {
    case FileType::Mp3:
    case FileType::Wav:
    case FileType::Aiff:
        return id3v2Pictures(source);
    case FileType::Wma:
        return wmaPictures(source);
    case FileType::M4a:
    case FileType::M4p:
    case FileType::M4b:
    case FileType::Mp4:
        return mp4Pictures(source);
    case FileType::Flac:
        return flacPictures(source);
    case FileType::Ogg:
        return oggPictures(source);
    default:
        return {};
    }
}

QByteArray OfItem(const TMusicTagExplorerItemData &item, int index)
{
    if (index < 0 || index >= item.PicturesCount())
        return QByteArray();
    if (item.NewPicture) {
        // Answered from memory, without opening the file.
        if (index == 0)
            return *item.NewPicture;
        // NewPicture takes position 0, so the item's index 3 is stored picture 2.
        --index;
    }
    TCachedFile source(item.FilePath());
    const std::vector<QByteArray> pictures = Read(source);
    // The count checked above comes from the item, while this list is read from the file now and
    // may be shorter: index 2 with two pictures gives an empty array.
    return size_t(index) < pictures.size() ? pictures[size_t(index)] : QByteArray();
}

} // namespace StoredPictures
