/*
 * Decodes the audio of a file through FFmpeg into interleaved 16-bit mono or stereo samples. Open
 * and OpenRaw share openInput, which sets up demuxer, decoder and resampler in an Impl and stores
 * it in d only once all of them work. Read then pulls data through fillPending, decodeSome and
 * appendConverted into pending_ and copies it out from there. Positions are byte offsets in the
 * converted output, not in the file. SeekBytes empties the stages and leaves it to the next
 * decoded frame to settle how much output must be dropped to land on the exact byte.
 */
#include "audio/codecs/unFFmpegDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// Owns the FFmpeg objects of one open file. The pointers start as null and the free functions
// accept that, so an Impl abandoned halfway through openInput releases just what it had got.
struct TFFmpegDecoder::Impl {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int streamIndex = -1;
    // Set once reading packets fails; from then on the decoder is only drained of the frames it
    // still holds.
    bool demuxerAtEnd = false;
    bool decoderDrained = false;
    bool positionFromNextFrame = false;   // after a seek: place the position by the next frame
    // The output offset asked for, kept until a frame's timestamp shows where decoding really
    // resumed.
    int64_t seekTargetBytes = 0;

    ~Impl()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

namespace {

QString averrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Integer decoders give the same samples on every processor; FFmpeg picks the
// floating-point twin first, so ask for them by name where they exist.
const AVCodec *findDecoder(AVCodecID id)
{
    const char *fixedName = nullptr;
    switch (id) {
    case AV_CODEC_ID_MP3: fixedName = "mp3"; break;
    case AV_CODEC_ID_MP2: fixedName = "mp2"; break;
    case AV_CODEC_ID_MP1: fixedName = "mp1"; break;
    default: break;
    }
    if (fixedName) {
        if (const AVCodec *c = avcodec_find_decoder_by_name(fixedName))
            return c;
    }
    // Reached for the other formats and for FFmpeg builds that lack the named decoder; null when
    // there is none at all.
    return avcodec_find_decoder(id);
}

} // namespace

TFFmpegDecoder::TFFmpegDecoder()
{
    // Failures are reported through Error(); FFmpeg's own console chatter
    // (damaged frames, estimated durations) is of no use to the user.
    static const bool quiet = [] {
        // The log level belongs to the whole process, so the static initialiser sets it once, with
        // the first decoder made.
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
}
// Stands after Impl because deleting what d points to needs the complete type.
TFFmpegDecoder::~TFFmpegDecoder() = default;

bool TFFmpegDecoder::IsOpen() const
{
    return d != nullptr;
}

void TFFmpegDecoder::Close()
{
    // Drops the file and the counters that belong to it. error_, outRate_ and outChannels_ keep
    // their values.
    d.reset();
    pending_.clear();
    positionBytes_ = 0;
    lengthSeconds_ = 0;
    finished_ = false;
    flushedResampler_ = false;
    skipBytes_ = 0;
}

bool TFFmpegDecoder::Open(const QString &fileName, int sampleRate, int channels)
{
    return openInput(fileName, nullptr, 0, 0, sampleRate, channels);
}

bool TFFmpegDecoder::OpenRaw(const QString &fileName, int rawSampleRate, int rawChannels, int sampleRate,
                            int channels)
{
    if (rawSampleRate <= 0 || rawChannels < 1 || rawChannels > 2) {
        Close();
        error_ = QStringLiteral("Unsupported raw audio format");
        return false;
    }
    return openInput(fileName, "s16le", rawSampleRate, rawChannels, sampleRate, channels);
}

bool TFFmpegDecoder::openInput(const QString &fileName, const char *rawFormat, int rawRate, int rawChannels,
                              int sampleRate, int channels)
{
    // Closing first means that a failed open leaves the decoder closed, never still on the
    // previous file. Each early return below destroys impl and with it whatever was opened so far.
    Close();
    error_.clear();
    if (!QFileInfo(fileName).isFile()) {
        error_ = QStringLiteral("File not found: %1").arg(fileName);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    const QByteArray path = QFile::encodeName(fileName);
    const AVInputFormat *inputFormat = nullptr;
    AVDictionary *options = nullptr;
    // Raw samples have no header, so the rate and channel count must be handed to the demuxer as
    // options.
    if (rawFormat) {
        inputFormat = av_find_input_format(rawFormat);
        av_dict_set_int(&options, "sample_rate", rawRate, 0);
        av_dict_set(&options, "ch_layout", rawChannels == 1 ? "mono" : "stereo", 0);
    }
    int rc = avformat_open_input(&impl->format, path.constData(), inputFormat, &options);
    // FFmpeg removes the options it used and leaves the others in the dictionary, so it is freed
    // after success and failure alike.
    av_dict_free(&options);
    if (rc < 0) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(fileName, averrorText(rc));
        return false;
    }
    // Reads ahead into the file to fill in stream parameters that the header does not give.
    rc = avformat_find_stream_info(impl->format, nullptr);
    if (rc < 0) {
        error_ = QStringLiteral("Cannot read %1: %2").arg(fileName, averrorText(rc));
        return false;
    }
    impl->streamIndex = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (impl->streamIndex < 0) {
        error_ = QStringLiteral("No audio stream in %1").arg(fileName);
        return false;
    }
    AVStream *stream = impl->format->streams[impl->streamIndex];
    const AVCodec *codec = findDecoder(stream->codecpar->codec_id);
    if (!codec) {
        error_ = QStringLiteral("No decoder for the audio of %1").arg(fileName);
        return false;
    }
    impl->codec = avcodec_alloc_context3(codec);
    if (!impl->codec || avcodec_parameters_to_context(impl->codec, stream->codecpar) < 0) {
        error_ = QStringLiteral("Cannot set up the decoder for %1").arg(fileName);
        return false;
    }
    // The decoder needs the unit of the packet timestamps to correct a frame's timestamp when it
    // discards padding samples, and decodeSome relies on those timestamps after a seek.
    impl->codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(impl->codec, codec, nullptr);
    if (rc < 0) {
        error_ = QStringLiteral("Cannot open the decoder for %1: %2").arg(fileName, averrorText(rc));
        return false;
    }
    const int inChannels = impl->codec->ch_layout.nb_channels;
    if (impl->codec->sample_rate <= 0 || inChannels <= 0 || impl->codec->sample_fmt == AV_SAMPLE_FMT_NONE) {
        error_ = QStringLiteral("Unsupported audio format in %1").arg(fileName);
        return false;
    }
    // Zero or less asks for the file's own value. Output never exceeds two channels: a six-channel
    // file opened with channels 0 comes out as stereo.
    outRate_ = sampleRate > 0 ? sampleRate : impl->codec->sample_rate;
    outChannels_ = channels > 0 ? std::min(channels, 2) : std::min(inChannels, 2);

    AVChannelLayout inLayout{};
    // Some files give only a channel count. The resampler needs a real layout to mix from, so the
    // usual one for that count is assumed, such as stereo for 2.
    if (impl->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, inChannels);
    else
        av_channel_layout_copy(&inLayout, &impl->codec->ch_layout);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    // One resampler changes rate, layout and sample format together. AV_SAMPLE_FMT_S16 is
    // interleaved, which is why appendConverted passes a single output pointer.
    rc = swr_alloc_set_opts2(&impl->swr, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &inLayout,
                             impl->codec->sample_fmt, impl->codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(impl->swr) < 0) {
        error_ = QStringLiteral("Cannot convert the audio of %1").arg(fileName);
        return false;
    }
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (!impl->packet || !impl->frame) {
        error_ = QStringLiteral("Out of memory");
        return false;
    }

    // The stream's duration counts in its own time base, the container's in microseconds: 441000
    // units of 1/44100 make 10 seconds. With neither known, the length stays at the 0 set by
    // Close.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        lengthSeconds_ = double(stream->duration) * av_q2d(stream->time_base);
    else if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
        lengthSeconds_ = double(impl->format->duration) / AV_TIME_BASE;
    d = std::move(impl);
    return true;
}

int64_t TFFmpegDecoder::SecondsToBytes(double seconds) const
{
    if (seconds <= 0 || outRate_ <= 0)
        return 0;
    // Rounds down to whole sample frames; the small addition rescues a product that floating-point
    // rounding left just under a whole number. Half a second at 44100 Hz stereo is 22050 frames,
    // or 88200 bytes.
    const double frames = std::floor(seconds * outRate_ + 1e-9);
    return int64_t(frames) * outChannels_ * 2;
}

double TFFmpegDecoder::BytesToSeconds(int64_t bytes) const
{
    // Avoids a division by zero.
    if (BytesPerSecond() <= 0)
        return 0;
    return double(bytes) / BytesPerSecond();
}

void TFFmpegDecoder::appendConverted(const uint8_t *const *data, int samples)
{
    const int frameBytes = outChannels_ * 2;
    // An upper bound that includes samples the resampler kept from earlier calls. pending_ grows
    // by this much and is then cut to what was really written: with room for 1200 stereo frames
    // and 1024 delivered, it grows by 4800 bytes and keeps 4096. A failed conversion counts as
    // none.
    const int room = swr_get_out_samples(d->swr, samples);
    if (room <= 0)
        return;
    const qsizetype before = pending_.size();
    pending_.resize(before + qsizetype(room) * frameBytes);
    uint8_t *out = reinterpret_cast<uint8_t *>(pending_.data() + before);
    const int got = swr_convert(d->swr, &out, room, const_cast<const uint8_t **>(data), samples);
    pending_.resize(before + qsizetype(std::max(got, 0)) * frameBytes);
    // Only a seek sets skipBytes_, with pending_ emptied, so the bytes at the front are the ones
    // to drop. The skip may span several pieces: of 6000 bytes a first piece of 4096 goes entirely
    // and 1904 remain for the next.
    if (skipBytes_ > 0 && !pending_.isEmpty()) {
        const qsizetype drop = qsizetype(std::min<int64_t>(skipBytes_, pending_.size()));
        pending_.remove(0, drop);
        skipBytes_ -= drop;
    }
}

// Decodes at least one more piece of output; answers false at the end of the
// stream or on a failure (finished_ is set either way).
bool TFFmpegDecoder::decodeSome()
{
    const qsizetype before = pending_.size();
    // A decoded frame need not add output, since the resampler may hold it back or the skip may
    // swallow it, so the loop runs until pending_ has grown.
    while (pending_.size() == before) {
        int rc = avcodec_receive_frame(d->codec, d->frame);
        if (rc == 0) {
            // A seek lands on a point that is usually before the target; the first frame's time,
            // counted from the stream's start, gives the distance. For a target of 1 s (176400
            // bytes at 44100 Hz stereo) and a frame at 0.98 s (172872 bytes), 3528 bytes are
            // skipped. Without a timestamp nothing is skipped.
            if (d->positionFromNextFrame) {
                d->positionFromNextFrame = false;
                const int64_t ts = d->frame->best_effort_timestamp;
                if (ts != AV_NOPTS_VALUE) {
                    const AVStream *s = d->format->streams[d->streamIndex];
                    double start = double(ts) * av_q2d(s->time_base);
                    if (s->start_time != AV_NOPTS_VALUE)
                        start -= double(s->start_time) * av_q2d(s->time_base);
                    const int64_t frameBytes = SecondsToBytes(std::max(0.0, start));
                    skipBytes_ = std::max<int64_t>(0, d->seekTargetBytes - frameBytes);
                }
            }
            // extended_data holds a pointer for each channel of planar audio, even beyond the
            // fixed number that data has room for.
            appendConverted(d->frame->extended_data, d->frame->nb_samples);
            av_frame_unref(d->frame);
            continue;
        }
        if (rc == AVERROR_EOF) {
            d->decoderDrained = true;
            // The resampler still holds the last few samples, and a call without input brings them
            // out. This happens once; if it yields output, the next call finds the end again and
            // sets finished_.
            if (!flushedResampler_) {
                flushedResampler_ = true;
                appendConverted(nullptr, 0);
                if (pending_.size() != before)
                    return true;
            }
            finished_ = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            finished_ = true;
            return false;
        }
        // The decoder wants input.
        if (d->demuxerAtEnd) {
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        rc = av_read_frame(d->format, d->packet);
        if (rc < 0) {
            // Every read failure counts as the end of the file, so what was decoded up to there
            // still plays. The null packet tells the decoder to hand out its remaining frames and
            // then report AVERROR_EOF.
            d->demuxerAtEnd = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        // Packets of other streams, such as a cover picture, are passed over, but still released
        // below.
        if (d->packet->stream_index == d->streamIndex) {
            rc = avcodec_send_packet(d->codec, d->packet);
            // A damaged packet is skipped like a player would; the rest plays.
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                av_packet_unref(d->packet);
                finished_ = true;
                return false;
            }
        }
        av_packet_unref(d->packet);
    }
    return true;
}

bool TFFmpegDecoder::fillPending(int wanted)
{
    // Output arrives in whole decoded pieces, so pending_ may end up longer than wanted; the
    // surplus waits for the next Read.
    while (pending_.size() < wanted && !finished_) {
        if (!decodeSome())
            break;
    }
    return !pending_.isEmpty();
}

int TFFmpegDecoder::Read(char *buffer, int maxBytes)
{
    // Returns -1 when no file is open. 0 means the end of the audio, or a buffer too small for one
    // sample frame.
    if (!d || maxBytes <= 0)
        return d ? 0 : -1;
    const int frameBytes = outChannels_ * 2;
    // Only whole sample frames are handed out, so the channels cannot swap places between calls:
    // 4099 bytes in stereo become 4096.
    maxBytes -= maxBytes % frameBytes;
    if (maxBytes <= 0)
        return 0;
    fillPending(maxBytes);
    const int n = int(std::min<qsizetype>(pending_.size(), maxBytes));
    if (n > 0) {
        std::memcpy(buffer, pending_.constData(), size_t(n));
        pending_.remove(0, n);
        positionBytes_ += n;
    }
    return n;
}

bool TFFmpegDecoder::SeekBytes(int64_t bytes)
{
    if (!d)
        return false;
    const int frameBytes = outChannels_ * 2;
    bytes = std::max<int64_t>(0, bytes - bytes % frameBytes);
    const AVStream *s = d->format->streams[d->streamIndex];
    // Goes from bytes to microseconds to stream units: 88200 bytes at 44100 Hz stereo are 500000
    // microseconds, or 500 in units of 1/1000. The stream's start time is added because its
    // timestamps need not begin at 0; decodeSome subtracts it again.
    int64_t ts = av_rescale_q(int64_t(std::llround(BytesToSeconds(bytes) * AV_TIME_BASE)),
                              AVRational{1, AV_TIME_BASE}, s->time_base);
    if (s->start_time != AV_NOPTS_VALUE)
        ts += s->start_time;
    // Both attempts aim at or before the target, since surplus output can be dropped but missing
    // output cannot be made up. If both fail, pending_ and the position are still unchanged.
    if (av_seek_frame(d->format, d->streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0
        && avformat_seek_file(d->format, d->streamIndex, INT64_MIN, ts, ts, 0) < 0)
        return false;
    // Discards frames from the old position and also ends draining; after the end of the file the
    // decoder would otherwise refuse new packets.
    avcodec_flush_buffers(d->codec);
    // Drop what the resampler still holds from before the seek.
    swr_close(d->swr);
    swr_init(d->swr);
    pending_.clear();
    // Clearing the end flags lets a decoder that had finished play again.
    finished_ = false;
    flushedResampler_ = false;
    d->demuxerAtEnd = false;
    d->decoderDrained = false;
    d->positionFromNextFrame = true;
    d->seekTargetBytes = bytes;
    skipBytes_ = 0;
    // The position shows the target at once, although the bytes before it are dropped only when
    // the next Read decodes.
    positionBytes_ = bytes;
    return true;
}
