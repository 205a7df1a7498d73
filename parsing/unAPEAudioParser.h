/*
 * A parser that reads both audio properties and tag fields through one owned TAPE object.
 */
#pragma once
// Parser of Monkey's Audio files (extension ape).
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TAPE;

class TAPEAudioParser : public TCustomAudioParser {
public:
    explicit TAPEAudioParser(const QString &fileName);
    // Defined where TAPE is a complete type, as unique_ptr's deleter requires.
    ~TAPEAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;

private:
    std::unique_ptr<TAPE> reader_;
};
