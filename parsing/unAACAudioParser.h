/*
 * Declares a parser that owns one TAAC reader and hooks it into the base class's reading steps.
 */
#pragma once
// Parser of raw AAC files (extension aac).
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TAAC;

class TAACAudioParser : public TCustomAudioParser {
public:
    explicit TAACAudioParser(const QString &fileName);
    // Defined in the .cpp, where TAAC is complete, as unique_ptr needs to delete it.
    ~TAACAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;

private:
    std::unique_ptr<TAAC> reader_;
};
