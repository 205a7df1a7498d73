#pragma once
// WavPack: the audio properties from the first block ("wvpk") and the APEv2
// tag at the end of the file (tags/APE), kept item by item with its flags.
#include "tags/APE.h"

#include <QString>

#include <cstdint>

class TWavPack : public TApeTagBlock {
public:
    void ReadFrom(TCachedFile &file) override;

    // A whole WavPack block was found at the start (after an ID3v2 tag).
    bool Valid() const { return valid_; }
    uint16_t StreamVersion() const { return version_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    int BitsPerSample() const { return bitsPerSample_; }
    // Samples per channel of the whole stream; 0 when the header does not know.
    int64_t SampleCount() const { return sampleCount_; }
    QString ChannelMode() const;
    double Duration() const;
    // Kilobits per second over the whole file.
    int Bitrate() const;

private:
    void resetStream();
    void readBlocks(TCachedFile &file);
    int64_t audioEnd() const;

    bool valid_ = false;
    uint16_t version_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 0;
    int64_t sampleCount_ = 0;
};

// Writes the item model's edits into a WavPack file.
TTagWriteResult SaveWavPackFromItem(const TTagWriteRequest &request);
