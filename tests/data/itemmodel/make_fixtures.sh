#!/bin/sh
# Fixtures of the item model, the main window and velmora-cli write tests.
# Not run by CI: the files are committed. Needs ffmpeg, mpcenc and python3
# with mutagen.
set -eu
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3
cd "$(dirname "$0")"
Q="-hide_banner -loglevel error -y"
SINE="-f lavfi -i sine=frequency=440:duration=0.3:sample_rate=22050"

# MP3 without any tag.
ffmpeg $Q $SINE -ac 1 -c:a libmp3lame -b:a 32k -map_metadata -1 -id3v2_version 0 -write_id3v1 0 -write_xing 0 plain.mp3
# A tiny cover picture (PNG) and a second one (JPEG).
ffmpeg $Q -f lavfi -i color=c=red:s=8x6 -frames:v 1 cover.png
ffmpeg $Q -f lavfi -i color=c=blue:s=6x4 -frames:v 1 cover2.jpg

# MP3 with a full ID3v2.3 tag and two pictures.
cp plain.mp3 tagged.mp3
$PY - <<'PY'
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TCON, TYER, APIC
t = ID3()
t.add(TIT2(encoding=1, text="Morning Song"))
t.add(TPE1(encoding=1, text="The Testers"))
t.add(TALB(encoding=1, text="Fixtures"))
t.add(TRCK(encoding=1, text="7"))
t.add(TCON(encoding=1, text="Jazz"))
t.add(TYER(encoding=1, text="2001"))
t.add(APIC(encoding=0, mime="image/png", type=3, desc="", data=open("cover.png", "rb").read()))
t.add(APIC(encoding=0, mime="image/jpeg", type=4, desc="back", data=open("cover2.jpg", "rb").read()))
t.save("tagged.mp3", v2_version=3)
PY

# MP3 with an artist but no title.
cp plain.mp3 artist_only.mp3
$PY -c "
from mutagen.id3 import ID3, TPE1
t = ID3(); t.add(TPE1(encoding=1, text='Nobody')); t.save('artist_only.mp3', v2_version=3)"

# WAV without tags; the other formats without tags.
ffmpeg $Q $SINE -ac 1 -c:a pcm_s16le -map_metadata -1 plain.wav
ffmpeg $Q $SINE -ac 1 -c:a flac -map_metadata -1 plain.flac
ffmpeg $Q $SINE -ac 1 -c:a libvorbis -q:a 0 -map_metadata -1 plain.ogg
ffmpeg $Q $SINE -ac 1 -c:a aac -b:a 24k -map_metadata -1 plain.m4a
ffmpeg $Q $SINE -ac 1 -c:a wmav2 -b:a 32k -map_metadata -1 plain.wma
ffmpeg $Q $SINE -ac 1 -c:a aac -b:a 24k -map_metadata -1 -f adts plain.aac
ffmpeg $Q -f lavfi -i sine=frequency=440:duration=0.3:sample_rate=44100 -ac 2 -c:a pcm_s16le tmp.wav
mpcenc --quality 2 --silent --overwrite tmp.wav plain.mpc
rm -f tmp.wav
