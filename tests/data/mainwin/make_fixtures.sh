#!/bin/sh
# Fixtures of the main window's picture and lyrics panels. Not run by CI:
# the files are committed. Needs ffmpeg, flac (metaflac), imagemagick and
# python3 with mutagen.
set -eu
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3
cd "$(dirname "$0")"
Q="-hide_banner -loglevel error -y"
SINE="-f lavfi -i sine=frequency=440:duration=0.3:sample_rate=22050"

# Cover pictures: a JPEG to embed, a PNG to add with "New".
convert -size 96x96 gradient:'#1d4e89-#f7b32b' -fill white -font DejaVu-Sans-Bold -pointsize 28 -gravity center \
    -annotate 0 'VM' -quality 80 cover.jpg
convert -size 80x80 gradient:'#2a9d8f-#e76f51' -quality 90 new_cover.png
printf 'this is text, not a picture\n' > not_a_picture.jpg

# MP3 with title, artist, lyrics and one cover.
ffmpeg $Q $SINE -ac 1 -c:a libmp3lame -b:a 32k -map_metadata -1 -id3v2_version 0 -write_id3v1 0 -write_xing 0 cover.mp3
$PY - <<'PY'
from mutagen.id3 import ID3, TIT2, TPE1, USLT, APIC
t = ID3()
t.add(TIT2(encoding=1, text="Evening Song"))
t.add(TPE1(encoding=1, text="The Testers"))
t.add(USLT(encoding=1, lang="eng", desc="", text="First line of the song\r\nSecond line"))
t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=open("cover.jpg", "rb").read()))
t.save("cover.mp3", v2_version=3)
PY

# FLAC and Ogg Vorbis with one picture each.
ffmpeg $Q $SINE -ac 1 -c:a flac -map_metadata -1 cover.flac
metaflac --import-picture-from=cover.jpg cover.flac
ffmpeg $Q $SINE -ac 1 -c:a libvorbis -map_metadata -1 cover.ogg
$PY - <<'PY'
import base64
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
p = Picture()
p.type = 3
p.mime = "image/jpeg"
p.data = open("cover.jpg", "rb").read()
f = OggVorbis("cover.ogg")
f["METADATA_BLOCK_PICTURE"] = [base64.b64encode(p.write()).decode("ascii")]
f["TITLE"] = ["Ogg Song"]
f.save()
PY

# Lyrics files: UTF-8 with its mark, UTF-16 little-endian with its mark.
$PY - <<'PY'
text = "Grüße aus Köln\r\nZweite Zeile — Ende"
open("lyrics_utf8.txt", "wb").write(b"\xef\xbb\xbf" + text.encode("utf-8"))
open("lyrics_utf16.txt", "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
PY
