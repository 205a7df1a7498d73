#!/bin/sh
# How the fixtures of the Opus, FLAC-in-Ogg, WavPack, AIFF and .m4b tests
# were made (ffmpeg, opusenc, flac, oggenc, wavpack, python3 with mutagen).
# Not run by the build; the files are committed.
set -eu
rm -f -- *.opus *.oga *.ogg *.wv *.aif *.aiff *.aifc *.m4b
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
PY=/usr/bin/python3
FF="ffmpeg -hide_banner -loglevel error -y"

$FF -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" -ac 2 -map_metadata -1 -fflags +bitexact "$tmp/st48.wav"
$FF -f lavfi -i "sine=frequency=660:sample_rate=44100:duration=0.4" -ac 1 -map_metadata -1 -fflags +bitexact "$tmp/mono44.wav"
$FF -f lavfi -i "sine=frequency=550:sample_rate=8000:duration=0.6" -ac 1 -map_metadata -1 -fflags +bitexact "$tmp/mono8k.wav"
$FF -f lavfi -i "sine=frequency=550:sample_rate=7000:duration=0.3" -ac 2 -map_metadata -1 -fflags +bitexact "$tmp/st7k.wav"
$FF -f lavfi -i "color=red:s=8x8" -frames:v 1 "$tmp/pic.png"

# Opus: a plain mono file from a 44.1 kHz input, a stereo one tagged by
# mutagen, and the tagged one again under the .ogg name.
opusenc --quiet --bitrate 24 "$tmp/mono44.wav" plain.opus
opusenc --quiet --bitrate 32 --title "Encoder Title" "$tmp/st48.wav" tagged.opus
# FLAC in Ogg and Vorbis in .oga.
flac --silent --ogg -o plain.oga "$tmp/mono8k.wav"
cp plain.oga tagged.oga
oggenc -Q -q 0 -t "Vorbis Title" -o vorbis.oga "$tmp/mono8k.wav"
# WavPack: stereo 48 kHz; mono 8 kHz; a rate of no table entry (7 kHz).
# The plain files are also the untagged fixtures of tests/preserve.
wavpack -q -y "$tmp/st48.wav" -o tagged.wv
wavpack -q -y "$tmp/mono8k.wav" -o plain.wv
wavpack -q -y "$tmp/st7k.wav" -o rate7k.wv
# AIFF (plain, then with an ID3v2.4 tag by mutagen) and AIFF-C ("sowt").
$FF -i "$tmp/mono8k.wav" -c:a pcm_s16be plain.aif
$FF -i "$tmp/st48.wav" -t 0.1 -c:a pcm_s16be tagged.aiff
$FF -i "$tmp/mono8k.wav" -c:a pcm_s16le tagged.aifc
# An audiobook: AAC in an .m4b.
$FF -i "$tmp/mono8k.wav" -c:a aac -b:a 16k -f ipod plain.m4b
cp plain.m4b tagged.m4b

"$PY" - "$tmp/pic.png" <<'PY'
import sys
from mutagen.oggopus import OggOpus
from mutagen.oggflac import OggFLAC
from mutagen.wavpack import WavPack
from mutagen.apev2 import APEValue, BINARY
from mutagen.aiff import AIFF
from mutagen.id3 import TIT2, TPE1, TALB, TRCK, TPOS, TCON, TDRC, TCOM, COMM, APIC, TXXX
from mutagen.mp4 import MP4
pic = open(sys.argv[1], "rb").read()

def vorbis(f):
    f["TITLE"] = "Old Title"
    f["artist"] = "Old Artist"
    f["ALBUM"] = "Old Album"
    f["TRACKNUMBER"] = "3/12"
    f["DISCNUMBER"] = "2/3"
    f["DATE"] = "2019-05-01"
    f["GENRE"] = "Jazz"
    f["COMPOSER"] = "Old Composer"
    f["COMMENT"] = "Old Comment"
    f["REPLAYGAIN_TRACK_GAIN"] = "-3.50 dB"
    f["MUSICBRAINZ_TRACKID"] = "0f1e2d3c"
    f.save()

vorbis(OggOpus("tagged.opus"))
vorbis(OggFLAC("tagged.oga"))

wv = WavPack("tagged.wv")
wv.add_tags()
wv["Title"] = "Old Title"
wv["Artist"] = "Old Artist"
wv["Album"] = "Old Album"
wv["Track"] = "3/12"
wv["Year"] = "2019"
wv["Genre"] = "Jazz"
wv["Composer"] = "Old Composer"
wv["Comment"] = "Old Comment"
wv["REPLAYGAIN_TRACK_GAIN"] = "-3.50 dB"
wv["Cover Art (Front)"] = APEValue(b"cover.png\x00" + pic, BINARY)
wv.save()

for name in ("tagged.aiff", "tagged.aifc"):
    a = AIFF(name)
    a.add_tags()
    a.tags.add(TIT2(encoding=3, text="Old Title"))
    a.tags.add(TPE1(encoding=3, text="Old Artist"))
    a.tags.add(TALB(encoding=3, text="Old Album"))
    a.tags.add(TRCK(encoding=3, text="3/12"))
    a.tags.add(TPOS(encoding=3, text="2/3"))
    a.tags.add(TCON(encoding=3, text="Jazz"))
    a.tags.add(TDRC(encoding=3, text="2019"))
    a.tags.add(TCOM(encoding=3, text="Old Composer"))
    a.tags.add(COMM(encoding=3, lang="eng", desc="", text="Old Comment"))
    a.tags.add(TXXX(encoding=3, desc="REPLAYGAIN_TRACK_GAIN", text="-3.50 dB"))
    a.tags.add(APIC(encoding=3, mime="image/png", type=3, desc="Cover", data=pic))
    a.save()

m = MP4("tagged.m4b")
m["\xa9nam"] = "Old Title"
m["\xa9ART"] = "Old Artist"
m["\xa9alb"] = "Old Album"
m["trkn"] = [(3, 12)]
m["\xa9day"] = "2019"
m["\xa9gen"] = "Jazz"
m["----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN"] = [b"-3.50 dB"]
m.save()
PY
cp tagged.opus opus-in.ogg
