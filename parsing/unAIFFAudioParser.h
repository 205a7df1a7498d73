#pragma once
// The parser of AIFF and AIFF-C files: audio properties from the "COMM"
// chunk, tag fields and pictures from the ID3v2 tag of an "ID3 " chunk.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TAIFFfile;
class TId3v2TagFile;

class TAIFFAudioParser : public TCustomAudioParser {
public:
    explicit TAIFFAudioParser(const QString &fileName);
    ~TAIFFAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TAIFFfile> aiff_;
    std::unique_ptr<TId3v2TagFile> id3_;
};
