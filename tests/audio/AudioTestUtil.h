#pragma once
// Audio made at test time with the ffmpeg program (longer than the committed
// fixtures may be), and decoding by ffmpeg as an independent oracle.
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QString>
#include <QStringList>

namespace audiotest {

// A tone sweep with some noise, so the code generator finds onsets: a
// 2 Hz amplitude pulse on a 300..3000 Hz chirp plus pink noise.
inline QString lavfiSource(double seconds)
{
    return QStringLiteral("aevalsrc=exprs='0.5*sin(2*PI*(300+900*mod(t\\,3))*t)*(0.5+0.5*sin(2*PI*2*t))"
                          "+0.4*sin(2*PI*(150+50*floor(mod(t*3\\,7)))*t)*gt(mod(t\\,0.37)\\,0.2)'"
                          ":s=44100:d=%1").arg(seconds);
}

// Makes an audio file of the given length; extra arguments choose the codec.
// A plain tone (cheap to make) when simple is set.
inline bool makeAudio(const QString &path, double seconds, const QStringList &codecArgs, bool simple = false)
{
    const QString source = simple ? QStringLiteral("sine=frequency=523:sample_rate=44100:duration=%1").arg(seconds)
                                  : lavfiSource(seconds);
    QStringList args = {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
    args += codecArgs;
    args += path;
    const testsupport::ProcessResult r = testsupport::run(QStringLiteral("ffmpeg"), args);
    return r.exitCode == 0;
}

// The file decoded by the ffmpeg program to signed 16-bit raw samples.
inline QByteArray ffmpegDecode(const QString &path, int rate, int channels, const QStringList &extra = {})
{
    QStringList args = {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), path};
    args += extra;
    args += {QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-ar"), QString::number(rate),
             QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")};
    return testsupport::run(QStringLiteral("ffmpeg"), args).out;
}

} // namespace audiotest
