#!/bin/sh
# How the FLAC fixtures were made (flac 1.4, metaflac, ffmpeg, python3).
# Not run by the build; the files are committed.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.5" \
    -ac 1 -map_metadata -1 -fflags +bitexact -y "$tmp/mono8k.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=0.3" \
    -ac 2 -map_metadata -1 -fflags +bitexact -y "$tmp/stereo44.wav"
ffmpeg -hide_banner -loglevel error -f lavfi -i "color=red:s=8x8" -frames:v 1 -y "$tmp/pic.png"

# STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PADDING (1024).
flac -s -f --padding=1024 -o plain.flac "$tmp/mono8k.wav"

# The same with comments put on by metaflac, then a picture block:
# STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PICTURE, PADDING.
cp plain.flac tagged.flac
metaflac --set-tag="TITLE=Old Title" --set-tag="ARTIST=A" --set-tag="ARTIST=B" \
    --set-tag="album=Lower Key" --set-tag="TRACKNUMBER=3/12" --set-tag="DISCNUMBER=2" \
    --set-tag="CONTACT=http://example.org/c" --set-tag="GENRE=Rock" --set-tag="DATE=1999-05-01" \
    --set-tag="REPLAYGAIN_TRACK_GAIN=-3.50 dB" --set-tag="MUSICBRAINZ_TRACKID=0f1e2d3c" \
    --set-tag="EMPTY=" tagged.flac
metaflac --import-picture-from="3||Cover||$tmp/pic.png" tagged.flac

# No padding: the comment block is the last one, so any growth needs a copy.
flac -s -f --no-padding -o nopadding.flac "$tmp/mono8k.wav"

# Only STREAMINFO (flagged last).
cp nopadding.flac streaminfo_only.flac
metaflac --remove --block-type=VORBIS_COMMENT,SEEKTABLE --dont-use-padding streaminfo_only.flac

# 44.1 kHz stereo, for the stream properties.
flac -s -f --padding=512 -T "TITLE=Stereo" -o stereo44.flac "$tmp/stereo44.wav"

# An ID3v2.3 tag (one TIT2 frame) in front of plain.flac.
python3 - <<'PY'
frame = b"TIT2" + (6).to_bytes(4, "big") + b"\x00\x00" + b"\x00ID3v2"
body = frame + b"\x00" * 20
size = len(body)
synch = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
with open("plain.flac", "rb") as f:
    flac = f.read()
with open("id3v2.flac", "wb") as f:
    f.write(b"ID3\x03\x00\x00" + synch + body + flac)
PY
