#pragma once
// The Ogg Vorbis file as seen through the common parser interface.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TOgg;

class TOGGAudioParser : public TCustomAudioParser {
public:
    explicit TOGGAudioParser(const QString &fileName);
    ~TOGGAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TOgg> ogg_;
};
