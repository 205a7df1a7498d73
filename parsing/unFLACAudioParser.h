#pragma once
// The FLAC file as seen through the common parser interface.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TFlacTag;

class TFLACAudioParser : public TCustomAudioParser {
public:
    explicit TFLACAudioParser(const QString &fileName);
    ~TFLACAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TFlacTag> flacTag_;
};
