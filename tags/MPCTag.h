#pragma once
// Musepack: the stream header (stream versions 4 to 7.1, and SV8 with its
// "MPCK" packets) and the APE tag at the end of the file.
#include "tags/APE.h"

#include <QString>

#include <cstdint>

class TMPCTag : public TApeTagBlock {
public:
    void ReadFrom(TCachedFile &file) override;

    // A Musepack stream header of a known version was found.
    bool Valid() const { return valid_; }
    // 4, 5, 6, 7, 71 (SV7.1) or 8; 0 when unknown.
    uint8_t StreamVersion() const { return streamVersion_; }
    // 1 stereo (or mono for SV8 files of one channel), 2 joint stereo; 0 unknown.
    uint8_t ChannelModeID() const { return channelModeId_; }
    QString ChannelMode() const;
    int Channels() const { return channels_; }
    // SV4 to SV7: frames of 1152 samples.
    uint32_t FrameCount() const { return frameCount_; }
    // Samples per channel of the whole stream.
    int64_t SampleCount() const { return sampleCount_; }
    int SampleRate() const { return sampleRate_; }
    int BitRate() const { return bitRate_; }
    // SV7 profile index (1 to 11), 0 otherwise.
    uint8_t Profile() const { return profile_; }
    double DurationInSeconds() const;
    QString Duration() const;
    // Bytes of an ID3v2 tag at the start, else 0.
    int64_t LeadingTagSize() const { return leadingTagSize_; }

private:
    void resetStream();
    void readStreamHeader(TCachedFile &file);
    void readSV8(TCachedFile &file);

    bool valid_ = false;
    uint8_t streamVersion_ = 0;
    uint8_t channelModeId_ = 0;
    int channels_ = 0;
    uint32_t frameCount_ = 0;
    int64_t sampleCount_ = 0;
    int sampleRate_ = 0;
    int bitRate_ = 0;
    uint8_t profile_ = 0;
    int64_t leadingTagSize_ = 0;
};

// Writes the item model's edits into a Musepack file.
TTagWriteResult SaveMpcFromItem(const TTagWriteRequest &request);
