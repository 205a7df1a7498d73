#pragma once
// Any Ogg file (.ogg, .oga, .opus) through the common parser interface: an
// Opus stream or FLAC in Ogg is read by TOggCommentFile, a Vorbis stream by
// the Ogg Vorbis parser this class extends.
#include "parsing/unOGGAudioParser.h"

#include <memory>

class TOggCommentFile;

class TOpusAudioParser : public TOGGAudioParser {
public:
    explicit TOpusAudioParser(const QString &fileName);
    ~TOpusAudioParser() override;

protected:
    void Initialize() override;
    bool ReadTags() override;

private:
    std::unique_ptr<TOggCommentFile> stream_;
};
