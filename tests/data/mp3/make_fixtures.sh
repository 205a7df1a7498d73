#!/bin/sh
# Makes the MP3 fixtures: tiny real encodes (lame, ffmpeg) and tags written by
# mutagen, an independent tag library. Not run by CI; the outputs are committed.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -y -v error -f lavfi -i "sine=frequency=440:duration=0.6" -ac 2 -ar 44100 "$tmp/st44.wav"
ffmpeg -y -v error -f lavfi -i "sine=frequency=440:duration=0.6" -ac 1 -ar 22050 "$tmp/mono22.wav"
ffmpeg -y -v error -f lavfi -i "sine=frequency=300:duration=0.6" -ac 1 -ar 8000 "$tmp/mono8.wav"

# MPEG-1 Layer III, constant 64 kbit/s, LAME "Info" header.
lame --quiet -b 64 -m j --resample 44.1 "$tmp/st44.wav" cbr64_joint.mp3
# MPEG-1 Layer III, VBR with a Xing header.
lame --quiet -V 6 -m s "$tmp/st44.wav" vbr_stereo.mp3
# MPEG-2 Layer III mono, 22050 Hz.
lame --quiet -b 32 -m m "$tmp/mono22.wav" mpeg2_mono.mp3
# MPEG-2.5 Layer III mono, 8000 Hz.
lame --quiet -b 16 -m m "$tmp/mono8.wav" mpeg25_mono.mp3
# MPEG-1 Layer II.
ffmpeg -y -v error -i "$tmp/st44.wav" -c:a mp2 -b:a 64k -f mp2 layer2.mp3

# Tagged copies (mutagen writes ID3v2.3 with v1 tags).
cp cbr64_joint.mp3 tagged_full.mp3
cp cbr64_joint.mp3 tagged_v1only.mp3
cp vbr_stereo.mp3 tagged_v2only.mp3
ffmpeg -y -v error -f lavfi -i "color=c=red:s=8x6" -frames:v 1 "$tmp/cover.jpg"
ffmpeg -y -v error -f lavfi -i "color=c=blue:s=4x4" -frames:v 1 "$tmp/back.png"

$PY - "$tmp" <<'PYEOF'
import sys
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TDRC, TRCK, TPOS, TCON, TCOM, COMM,
                         WXXX, USLT, APIC)
tmp = sys.argv[1]
t = ID3()
t.add(TIT2(encoding=1, text=u"Grüße aus Köln"))
t.add(TPE1(encoding=1, text=u"The  Artist "))
t.add(TALB(encoding=1, text=u'"Quoted Album"'))
t.add(TDRC(encoding=1, text=u"1999"))
t.add(TRCK(encoding=1, text=u"5/12"))
t.add(TPOS(encoding=1, text=u"2/3"))
t.add(TCON(encoding=1, text=u"(13)"))
t.add(TCOM(encoding=1, text=u"Composer X"))
t.add(COMM(encoding=1, lang="eng", desc=u"", text=u"A comment"))
t.add(WXXX(encoding=0, desc=u"", url=u"http://example.com/a"))
t.add(USLT(encoding=1, lang="eng", desc=u"", text=u"la la la\nsecond line"))
t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc=u"front",
           data=open(tmp + "/cover.jpg", "rb").read()))
t.add(APIC(encoding=0, mime="image/png", type=4, desc=u"back",
           data=open(tmp + "/back.png", "rb").read()))
t.save("tagged_full.mp3", v1=2, v2_version=3)

t = ID3()
t.add(TIT2(encoding=3, text=u"Only v2"))
t.add(TCON(encoding=3, text=u"dance,  house"))
t.save("tagged_v2only.mp3", v1=0, v2_version=4)
PYEOF

# An ID3v1.1 tag alone (no ID3v2): title, artist, album, year, comment,
# track 7, genre 17.
$PY - <<'PYEOF'
import struct
def v1(title, artist, album, year, comment, track, genre):
    f = lambda s, n: s.encode("latin-1")[:n].ljust(n, b"\0")
    return b"TAG" + f(title, 30) + f(artist, 30) + f(album, 30) + f(year, 4) + \
        f(comment, 28) + b"\0" + bytes([track, genre])
with open("tagged_v1only.mp3", "ab") as fh:
    fh.write(v1("V1 Title", "V1 Artist", "V1 Album", "2001", "v1 comment", 7, 17))
PYEOF
ls -l *.mp3
