#pragma once
// The first MPEG audio frame of a file (MPEG-1, -2, -2.5, Layers I-III): its
// header, a Xing or VBRI variable-bit-rate header inside it, and what follows
// from them: bit rate, sample rate, channel mode, duration, encoder guess.
#include "tags/TagEvents.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class TCachedFile;

// The variable-bit-rate header found in the first frame.
struct TVBRData {
    bool Found = false;
    QByteArray ID;          // "Xing" or "VBRI"
    uint32_t Frames = 0;    // total frames
    uint32_t Bytes = 0;     // total bytes
    uint8_t Quality = 0;
    QByteArray VendorID;    // 8 bytes, Xing only
};

// The fields of one 4-byte frame header, decoded, with the values that the
// bit-rate and sample-rate tables give for them.
struct TMpegHeader {
    uint32_t Word = 0;
    int Version = 0;        // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    int Layer = 0;          // 3 Layer I, 2 Layer II, 1 Layer III
    bool Protection = false;  // the raw bit: 0 means a CRC follows
    int BitRateIndex = 0;
    int SampleRateIndex = 0;
    int PaddingBit = 0;
    bool Private = false;
    int Mode = 0;           // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int ModeExtension = 0;
    bool Copyright = false;
    bool Original = false;
    int Emphasis = 0;

    int BitRate = 0;        // kbit/s
    int SampleRate = 0;     // Hz
    int LayerNumber = 0;    // 1, 2 or 3
    int Padding = 0;        // bytes: the padding bit, times 4 for Layer I
    int Coefficient = 0;
    int FrameSize = 0;

    // The header of a word, or nullopt when the word is no valid header.
    static std::optional<TMpegHeader> Decode(uint32_t word);
};

class Tmp3Info {
public:
    Tmp3Info() = default;

    Tmp3Info(const Tmp3Info &) = delete;
    Tmp3Info &operator=(const Tmp3Info &) = delete;

    // Setting the file name scans the file.
    const QString &FileName() const { return fileName_; }
    void SetFileName(const QString &fileName);
    // The same for a file opened by the caller and shared with other readers.
    void SetFile(TCachedFile &file);

    // Without a Xing or VBRI header the encoder's name is looked for near the
    // end of the audio (Vendor, GetEncoder). A reader that needs neither
    // turns this off and saves that read.
    bool SearchVendor = true;

    bool Valid() const { return valid_; }
    const QString &Error() const { return error_; }

    TNotifyEvent onFileNameChange;
    TNotifyEvent onChange;
    TErrorEvent onError;

    // Scan results.
    int64_t FileSize() const { return fileSize_; }
    int64_t ID3v2Size() const { return id3v2Size_; }
    int64_t TailSize() const { return tailSize_; }
    int64_t FirstFramePosition() const { return firstFramePosition_; }
    const TMpegHeader &Header() const { return header_; }
    uint32_t HeaderWord() const { return header_.Word; }
    int BitRate() const { return bitRate_; }
    int SampleRate() const { return header_.SampleRate; }
    int LayerNumber() const { return header_.LayerNumber; }
    int FrameSize() const { return header_.FrameSize; }
    int64_t FrameCount() const { return frameCount_; }
    bool CRC() const { return valid_ && !header_.Protection; }
    bool XingEncoderMark() const { return xingMark_; }
    QString EmphasisText() const;
    const TVBRData &VBRData() const { return vbr_; }
    bool VBR() const { return vbr_.Found; }
    const QByteArray &Vendor() const { return vendor_; }

    int GetLengthInSeconds() const;
    QString GetChannelMode() const;
    int64_t GetFileSize() const { return fileSize_; }
    double GetVersion() const;
    QString GetVer() const;
    int64_t GetNumberOfFrames() const;
    bool GetCopyright() const { return header_.Copyright; }
    QString GetLength() const;
    int GetEncoderID() const;
    QString GetEncoder() const;

    // The search covers this many bytes after the ID3v2 tag.
    static constexpr int SearchSize = 16190;

private:
    void scan(TCachedFile &file);
    void readVbrHeader(const QByteArray &buffer, int framePos);
    void searchVendor(const QByteArray &buffer);

    QString fileName_;
    bool valid_ = false;
    QString error_;
    int64_t fileSize_ = 0;
    int64_t id3v2Size_ = 0;
    int64_t tailSize_ = 0;
    int64_t firstFramePosition_ = 0;
    TMpegHeader header_;
    int bitRate_ = 0;
    int64_t frameCount_ = 0;
    bool xingMark_ = false;
    TVBRData vbr_;
    QByteArray vendor_;
};
