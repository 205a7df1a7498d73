#!/bin/sh
# Makes the MP4 fixtures: tiny AAC files from ffmpeg, tagged with mutagen.
# Not run by the build; the files are committed.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.3:sample_rate=22050" -ac 1 \
    -c:a aac -b:a 32k -map_metadata -1 -fflags +bitexact plain.m4a
ffmpeg -v error -y -f lavfi -i "sine=frequency=660:duration=0.5:sample_rate=44100" -ac 2 \
    -c:a aac -b:a 64k -map_metadata -1 -fflags +bitexact stereo.m4a
ffmpeg -v error -y -f lavfi -i "color=c=red:s=8x8" -frames:v 1 cover.jpg
ffmpeg -v error -y -f lavfi -i "color=c=blue:s=8x8" -frames:v 1 cover.png

cp plain.m4a tagged.m4a
cp plain.m4a unknowncover.m4a
$PY - <<'PYEOF'
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType
jpg = open('cover.jpg', 'rb').read()
png = open('cover.png', 'rb').read()
f = MP4('tagged.m4a')
f['\xa9nam'] = ['Sine Title']
f['\xa9ART'] = ['Tone Maker']
f['\xa9alb'] = ['Album Ü']
f['\xa9day'] = ['1999']
f['\xa9gen'] = ['Rock']
f['\xa9wrt'] = ['Composer Name']
f['\xa9lyr'] = ['la la la']
f['trkn'] = [(3, 12)]
f['disk'] = [(1, 2)]
f['tmpo'] = [120]
f['covr'] = [MP4Cover(jpg, MP4Cover.FORMAT_JPEG), MP4Cover(png, MP4Cover.FORMAT_PNG)]
f['----:com.apple.iTunes:CUSTOM'] = [MP4FreeForm(b'kept text')]
f['----:org.example:BINARY'] = [MP4FreeForm(b'\x00\x01\xfe\xff', dataformat=AtomDataType.IMPLICIT)]
f.save()

f = MP4('unknowncover.m4a')
f['\xa9nam'] = ['Unknown Cover']
f['covr'] = [MP4Cover(png, MP4Cover.FORMAT_PNG), MP4Cover(b'not a picture', MP4Cover.FORMAT_JPEG)]
f.save()
# mutagen writes no cover of implicit type; the second cover's type becomes 0.
data = open('unknowncover.m4a', 'rb').read()
marker = b'data\x00\x00\x00\x0d\x00\x00\x00\x00not a picture'
assert data.count(marker) == 1
data = data.replace(marker, b'data\x00\x00\x00\x00\x00\x00\x00\x00not a picture')
open('unknowncover.m4a', 'wb').write(data)
PYEOF
