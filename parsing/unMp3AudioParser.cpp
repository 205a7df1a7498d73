#include "parsing/unMp3AudioParser.h"

#include "platform/unPlatform.h"
#include "tags/CachedFile.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"
#include "tags/mp3info.h"
#include "util/unFilesUtils.h"

#include <algorithm>

namespace {

// ID3v1 texts are ANSI bytes padded with zeros; a value ends at its first zero.
QString ansiText(const QByteArray &bytes)
{
    QString text = platform::FromAnsi(bytes);
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

} // namespace

TMp3AudioParser::TMp3AudioParser(const QString &fileName) : TCustomAudioParser(fileName)
{
    Initialize();
}

TMp3AudioParser::~TMp3AudioParser() = default;

void TMp3AudioParser::Initialize()
{
    TCustomAudioParser::Initialize();
    mpegReader_ = std::make_unique<Tmp3Info>();
    mpegReader_->SearchVendor = false;  // the encoder's name is not shown
    id3v1Reader_ = std::make_unique<TId3v1TagFile>();
    id3v2Reader_ = std::make_unique<TId3v2TagFile>();
    id3v1Size_ = 0;
    id3v2Size_ = 0;
}

bool TMp3AudioParser::ReadTags()
{
    TCustomAudioParser::ReadTags();
    // One open file for the three readers. The ID3v2 tag is read first: the
    // header search then finds the tag and the bytes after it in memory.
    TCachedFile &file = Source();
    id3v2Reader_->SetFile(file);
    id3v1Reader_->SetFile(file);
    mpegReader_->SetFile(file);

    bool result = mpegReader_->Valid();
    if (result) {
        Bitrate = mpegReader_->BitRate();
        DurationInSeconds = mpegReader_->GetLengthInSeconds();
        Frequency = mpegReader_->SampleRate();
        ChannelMode = mpegReader_->GetChannelMode();
    }

    if (id3v2Reader_->Valid()) {
        Track = LeadingNumber(id3v2Reader_->track());
        DiscText = id3v2Reader_->disc();
        Disc = std::max(LeadingNumber(DiscText), 0);
        Title = id3v2Reader_->title();
        Artist = id3v2Reader_->artist();
        Album = id3v2Reader_->album();
        AlbumArtist = id3v2Reader_->AlbumArtist();
        Year = id3v2Reader_->year();
        Composer = id3v2Reader_->composer();
        Comment = id3v2Reader_->comment();
        URL = id3v2Reader_->URL();
        Lyrics = id3v2Reader_->text();
        Genre = DecodeGenreReference(id3v2Reader_->Genre());
        // The tag's own size field: the audio size is an estimate for the
        // bit rate, not a byte count.
        id3v2Size_ = int64_t(id3v2Reader_->TagSize());
        ImagesCount = id3v2Reader_->ImagesCount();
        for (const AList &picture : id3v2Reader_->Pictures())
            ImageTypes.push_back(picture.PictureType);
        result = true;
    }

    id3v1Size_ = 0;
    if (id3v1Reader_->Valid()) {
        if (Track <= 0)
            Track = id3v1Reader_->track();
        if (Title.isEmpty())
            Title = ansiText(id3v1Reader_->Title());
        if (Artist.isEmpty())
            Artist = ansiText(id3v1Reader_->Artist());
        if (Album.isEmpty())
            Album = ansiText(id3v1Reader_->Album());
        if (Comment.isEmpty())
            Comment = ansiText(id3v1Reader_->Comment());
        if (Year.isEmpty())
            Year = platform::FromAnsi(id3v1Reader_->Year());
        if (Genre.isEmpty())
            Genre = DecodeGenreReference(QString::number(id3v1Reader_->GenreID()));
        result = true;
    }
    // Counted whether or not the file has an ID3v1 tag.
    id3v1Size_ = 128;
    return result;
}

int64_t TMp3AudioParser::GetAudioSize()
{
    return std::max<int64_t>(0, TCustomAudioParser::GetAudioSize() - id3v1Size_ - id3v2Size_);
}

std::unique_ptr<QByteArray> TMp3AudioParser::ExtractImage(int index)
{
    if (index < 0 || index >= id3v2Reader_->ImagesCount())
        return nullptr;
    return PictureToBitmap(id3v2Reader_->Pictures()[size_t(index)].Data);
}
