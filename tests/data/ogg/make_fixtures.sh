#!/bin/sh
# How the Ogg Vorbis fixtures were made (oggenc, vorbiscomment, ffmpeg,
# python3 with mutagen). Not run by the build; the files are committed.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
PY=/usr/bin/python3

ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" \
    -ac 1 -map_metadata -1 -fflags +bitexact -y "$tmp/mono8k.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=0.4" \
    -ac 2 -map_metadata -1 -fflags +bitexact -y "$tmp/stereo44.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i "color=red:s=8x8" -frames:v 1 -y "$tmp/pic.png"

# Mono 8 kHz with a title and an artist from the encoder.
oggenc -Q -q 0 -t "Plain" -a "Encoder Artist" -o plain.ogg "$tmp/mono8k.wav"

# Comments put on by vorbiscomment: a lower-case key, replay gain, a
# MusicBrainz id, a description; then a picture comment added by mutagen.
cp plain.ogg tagged.ogg
vorbiscomment -w -t "title=Old Title" -t "ARTIST=Old Artist" -t "GENRE=rock" \
    -t "DESCRIPTION=Desc" -t "TRACKNUMBER=7" -t "REPLAYGAIN_TRACK_GAIN=-3.50 dB" \
    -t "MUSICBRAINZ_TRACKID=0f1e2d3c" -t "LINK=http://example.org" tagged.ogg
"$PY" - "$tmp/pic.png" <<'PY'
import base64, sys
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
pic = Picture()
pic.type = 3
pic.mime = "image/png"
pic.desc = "Cover"
pic.data = open(sys.argv[1], "rb").read()
f = OggVorbis("tagged.ogg")
f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(pic.write()).decode("ascii")]
f.save()
PY

# A comment header of about 70 KB: it spans several pages.
cp plain.ogg multipage.ogg
"$PY" - <<'PY'
from mutagen.oggvorbis import OggVorbis
f = OggVorbis("multipage.ogg")
f["TITLE"] = ["Long"]
f["BIG"] = ["".join(chr(ord("a") + i % 26) for i in range(70000))]
f.save()
PY

# 44.1 kHz stereo, for the stream properties.
oggenc -Q -q 2 -t "Stereo" -o stereo44.ogg "$tmp/stereo44.wav"

# An ID3v2.3 tag (one TIT2 frame) in front of plain.ogg.
"$PY" - <<'PY'
frame = b"TIT2" + (6).to_bytes(4, "big") + b"\x00\x00" + b"\x00ID3v2"
body = frame + b"\x00" * 20
size = len(body)
synch = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
with open("plain.ogg", "rb") as f:
    ogg = f.read()
with open("id3v2.ogg", "wb") as f:
    f.write(b"ID3\x03\x00\x00" + synch + body + ogg)
PY
