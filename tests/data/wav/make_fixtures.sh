#!/bin/sh
# Makes the WAV fixtures with ffmpeg: a canonical 44-byte-header PCM file, one
# with a "LIST" chunk between "fmt " and "data", and a copy of the first that
# mutagen gave an ID3v2.3 tag with a picture in an "id3 " chunk. Files with
# odd-sized chunks and chunks after the tag are built byte by byte in the tests.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.25:sample_rate=8000" -ac 1 \
    -c:a pcm_s16le -fflags +bitexact -map_metadata -1 pcm.wav
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.25:sample_rate=8000" -ac 1 \
    -c:a pcm_s16le -metadata title="list chunk" -metadata artist="ffmpeg" list.wav

cp pcm.wav tagged.wav
$PY - <<'PYEOF'
from mutagen.wave import WAVE
from mutagen.id3 import TIT2, TPE1, TRCK, TPOS, TCON, APIC, TXXX, Encoding
png = open("../id3v2/cover.png", "rb").read()
w = WAVE("tagged.wav")
w.add_tags()
w.tags.add(TIT2(encoding=Encoding.UTF16, text="Wave Title"))
w.tags.add(TPE1(encoding=Encoding.LATIN1, text="Wave Artist"))
w.tags.add(TRCK(encoding=Encoding.LATIN1, text="5/9"))
w.tags.add(TPOS(encoding=Encoding.LATIN1, text="2/3"))
w.tags.add(TCON(encoding=Encoding.LATIN1, text="(17)"))
w.tags.add(TXXX(encoding=Encoding.LATIN1, desc="keep", text="me"))
w.tags.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="c", data=png))
w.save(v2_version=3)
PYEOF
