#pragma once
// MP4-family files (m4a, m4b, m4p, mp4) through the common parser interface.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TMp4Tag;

class TM4AAudioParser : public TCustomAudioParser {
public:
    explicit TM4AAudioParser(const QString &fileName);
    ~TM4AAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TMp4Tag> Tag_;
};
