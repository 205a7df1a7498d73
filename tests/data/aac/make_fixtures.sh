#!/bin/sh
# Makes the raw AAC fixtures (run by hand; the files are committed). ADIF
# streams and damaged ADTS streams are built byte by byte in the tests.
set -eu
cd "$(dirname "$0")"

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -ar 44100 -c:a aac -b:a 48k adts.aac
ffmpeg -v error -y -f lavfi -i "sine=frequency=330:duration=1" -ac 1 -ar 22050 -c:a aac -b:a 24k adts_mono22k.aac
# An ID3v2 tag in front and an ID3v1 tag (genre byte 255) at the end.
cp adts_mono22k.aac adts_id3.aac
/usr/bin/python3 - <<'PY'
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC, COMM
tag = ID3()
tag.add(TIT2(encoding=3, text="Short Wave"))
tag.add(TPE1(encoding=3, text="Radio Ham"))
tag.add(TALB(encoding=3, text="Signals"))
tag.add(TRCK(encoding=3, text="5"))
tag.add(TDRC(encoding=3, text="1999"))
tag.add(COMM(encoding=3, lang="eng", desc="", text="hello"))  # ID3v2 only: mutagen puts no comment into ID3v1
tag.save("adts_id3.aac", v1=2)
PY
