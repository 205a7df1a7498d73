/*
 * A parser that takes stream properties and tag fields from one owned TMPCTag object.
 */
#pragma once
// Parser of Musepack files (extension mpc).
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TMPCTag;

class TMPCAudioParser : public TCustomAudioParser {
public:
    explicit TMPCAudioParser(const QString &fileName);
    // Defined where TMPCTag is a complete type, as unique_ptr's deleter requires.
    ~TMPCAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;

private:
    std::unique_ptr<TMPCTag> reader_;
};
