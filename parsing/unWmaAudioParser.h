/*
 * Fills the common record from a tag object the parser keeps, so pictures can be extracted after
 * ReadTags.
 */
#pragma once
// WMA files through the common parser interface.
#include "parsing/unMusicFilesTagParserClasses.h"

#include <memory>

class TWMATag;

class TWmaAudioParser : public TCustomAudioParser {
public:
    explicit TWmaAudioParser(const QString &fileName);
    // Defined where TWMATag is complete, which unique_ptr needs to delete it.
    ~TWmaAudioParser() override;

protected:
    void Initialize() override;
    bool CanRead() override;
    bool ReadTags() override;
    std::unique_ptr<QByteArray> ExtractImage(int index) override;

private:
    std::unique_ptr<TWMATag> Tag_;
};
