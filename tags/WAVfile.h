#pragma once
// The audio properties of a RIFF WAVE file, from its "fmt " and "data" chunks.
#include <QString>

#include <cstdint>

class TCachedFile;

class TWAVfile {
public:
    // Resets all values and reads the header. True when the file could be
    // opened and has "RIFF" and "WAVE"; the values are set only when a "fmt "
    // chunk with a non-zero channel count was found (Valid()).
    bool ReadFromFile(const QString &fileName);
    // The same from a file opened for the readers of one file.
    bool ReadFrom(TCachedFile &file);
    // Seconds; 0 when not valid.
    double Duration() const;

    bool Valid() const { return valid_; }
    uint32_t FormatSize() const { return formatSize_; }
    uint16_t FormatID() const { return formatId_; }
    uint16_t ChannelNumber() const { return channels_; }
    uint32_t SampleRate() const { return sampleRate_; }
    uint32_t BytesPerSecond() const { return bytesPerSecond_; }
    uint16_t BlockAlign() const { return blockAlign_; }
    uint16_t BitsPerSample() const { return bitsPerSample_; }
    uint32_t SampleNumber() const { return sampleNumber_; }
    int64_t DataOffset() const { return dataOffset_; }
    // RIFF size + 8.
    int64_t FileSize() const { return fileSize_; }
    QString FileName() const { return fileName_; }

private:
    void reset();

    bool valid_ = false;
    uint32_t formatSize_ = 0;
    uint16_t formatId_ = 0;
    uint16_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    uint32_t bytesPerSecond_ = 0;
    uint16_t blockAlign_ = 0;
    uint16_t bitsPerSample_ = 0;
    uint32_t sampleNumber_ = 0;
    int64_t dataOffset_ = 0;
    int64_t fileSize_ = 0;
    QString fileName_;
};
