#pragma once
// The MP3 parser: audio properties from the first MPEG frame, tag fields and
// pictures from the ID3v2 tag, and whatever ID3v2 left empty from the ID3v1
// tag and its Lyrics3 block.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class Tmp3Info;
class TId3v1TagFile;
class TId3v2TagFile;

class TMp3AudioParser : public TCustomAudioParser {
public:
    explicit TMp3AudioParser(const QString &fileName);
    ~TMp3AudioParser() override;

    // The file size less the bytes of the ID3v2 tag and of the ID3v1 tag with
    // its Lyrics3 block.
    int64_t GetAudioSize() override;

    // Bytes of the tag blocks found by the last ReadTags.
    int64_t Id3v1Size() const { return id3v1Size_; }
    int64_t Id3v2Size() const { return id3v2Size_; }

protected:
    void Initialize() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<Tmp3Info> mpegReader_;
    std::unique_ptr<TId3v1TagFile> id3v1Reader_;
    std::unique_ptr<TId3v2TagFile> id3v2Reader_;
    int64_t id3v1Size_ = 0;
    int64_t id3v2Size_ = 0;
};
