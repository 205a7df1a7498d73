#pragma once
// Parser of WavPack files (extension wv): the first block's properties and
// the APEv2 tag at the end.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TWavPack;

class TWavPackAudioParser : public TCustomAudioParser {
public:
    explicit TWavPackAudioParser(const QString &fileName);
    ~TWavPackAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;

private:
    std::unique_ptr<TWavPack> reader_;
};
