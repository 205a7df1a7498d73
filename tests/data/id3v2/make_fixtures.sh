#!/bin/sh
# Makes the ID3v2 fixtures: a short MP3 without tags (LAME through ffmpeg),
# two tiny cover pictures, and copies of the MP3 tagged by mutagen as
# ID3v2.3 and ID3v2.4 with pictures, TXXX, PRIV, USLT and COMM frames.
# Malformed and version 2.2 tags are built byte by byte in the tests.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.4" -ac 1 -ar 22050 \
    -c:a libmp3lame -b:a 32k -id3v2_version 0 -write_id3v1 0 -write_xing 0 plain.mp3
ffmpeg -v error -y -f lavfi -i "color=c=red:s=8x8" -frames:v 1 cover.png
ffmpeg -v error -y -f lavfi -i "color=c=blue:s=8x8" -frames:v 1 cover.jpg

cp plain.mp3 v23.mp3
cp plain.mp3 v24.mp3
$PY - <<'PYEOF'
from mutagen.id3 import (ID3, TIT2, TPE1, TALB, TCON, TRCK, TYER, TDRC, COMM, USLT,
                         TXXX, PRIV, APIC, WXXX, TPOS, Encoding)
png = open("cover.png", "rb").read()
jpg = open("cover.jpg", "rb").read()

t = ID3()
t.add(TIT2(encoding=Encoding.LATIN1, text="Old Title"))
t.add(TPE1(encoding=Encoding.UTF16, text="Björk"))
t.add(TALB(encoding=Encoding.LATIN1, text="The Album"))
t.add(TCON(encoding=Encoding.LATIN1, text="(17)Rock"))
t.add(TRCK(encoding=Encoding.LATIN1, text="3/12"))
t.add(TYER(encoding=Encoding.LATIN1, text="1999"))
t.add(TPOS(encoding=Encoding.LATIN1, text="1/2"))
t.add(COMM(encoding=Encoding.LATIN1, lang="eng", desc="", text="plain comment"))
t.add(COMM(encoding=Encoding.UTF16, lang="eng", desc="iTunNORM", text=" 0000 0001"))
t.add(USLT(encoding=Encoding.UTF16, lang="eng", desc="", text="line one\nline two"))
t.add(TXXX(encoding=Encoding.UTF16, desc="MusicBrainz Album Id", text="abc-123"))
t.add(PRIV(owner="WM/MediaClassPrimaryID", data=b"\x01\x02\x03\xff\x00\x04"))
t.add(WXXX(encoding=Encoding.LATIN1, desc="home", url="http://example.com/a"))
t.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="front", data=png))
t.add(APIC(encoding=Encoding.UTF16, mime="image/jpeg", type=4, desc="back", data=jpg))
t.save("v23.mp3", v2_version=3, padding=lambda info: 300)

t = ID3()
t.add(TIT2(encoding=Encoding.UTF8, text="Четыре"))
t.add(TPE1(encoding=Encoding.UTF8, text=["One", "Two"]))
t.add(TDRC(encoding=Encoding.UTF8, text="2004-05-06"))
t.add(TCON(encoding=Encoding.UTF8, text="Rock"))
t.add(COMM(encoding=Encoding.UTF8, lang="deu", desc="note", text="described comment"))
t.add(USLT(encoding=Encoding.UTF16BE, lang="eng", desc="", text="big endian lyrics"))
t.add(TXXX(encoding=Encoding.UTF8, desc="REPLAYGAIN_TRACK_GAIN", text="-6.5 dB"))
t.add(PRIV(owner="com.example", data=b"\xff\x00\xff\xe0"))
t.add(APIC(encoding=Encoding.UTF16, mime="image/png", type=3, desc="Vorderseite", data=png))
t.save("v24.mp3", v2_version=4, padding=lambda info: 200)
PYEOF
