#pragma once
// The parser of RIFF WAVE files: audio properties from the header, tag fields
// and pictures from the ID3v2 tag of an "id3 " chunk.
#include "parsing/unMusicFilesTagParserClasses.h"

class TWAVfile;
class TId3v2TagFile;

class TWAVAudioParser : public TCustomAudioParser {
public:
    explicit TWAVAudioParser(const QString &fileName);
    ~TWAVAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TWAVfile> wav_;
    std::unique_ptr<TId3v2TagFile> id3_;
};
