#!/bin/sh
# Makes the WMA fixtures: tiny wmav2 files from ffmpeg, tagged with mutagen.
# Not run by the build; the files are committed.
set -eu
cd "$(dirname "$0")"
PY=/usr/bin/python3

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.3:sample_rate=22050" -ac 1 \
    -c:a wmav2 -b:a 32k -metadata title="Sine Title" -metadata artist="Tone Maker" plain.wma
ffmpeg -v error -y -f lavfi -i "sine=frequency=660:duration=0.3:sample_rate=44100" -ac 2 \
    -c:a wmav2 -b:a 48k stereo.wma
ffmpeg -v error -y -f lavfi -i "color=c=red:s=8x8" -frames:v 1 cover.jpg
ffmpeg -v error -y -f lavfi -i "color=c=blue:s=8x8" -frames:v 1 cover.png

cp plain.wma tagged.wma
$PY - <<'PYEOF'
from mutagen.asf import (ASF, ASFByteArrayAttribute, ASFDWordAttribute, ASFQWordAttribute,
                         ASFWordAttribute, ASFBoolAttribute, ASFGUIDAttribute, ASFUnicodeAttribute)
import struct

def wm_picture(data, mime, desc, ptype):
    return (struct.pack('<BI', ptype, len(data)) + (mime + '\0').encode('utf-16-le')
            + (desc + '\0').encode('utf-16-le') + data)

def id3_tag(frames):
    body = b''.join(frames)
    size = len(body)
    ss = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b'ID3\x03\x00\x00' + ss + body

def frame(fid, body):
    return fid + struct.pack('>I', len(body)) + b'\x00\x00' + body

jpg = open('cover.jpg', 'rb').read()
png = open('cover.png', 'rb').read()
f = ASF('tagged.wma')
f['WM/AlbumTitle'] = [ASFUnicodeAttribute('Album Ü')]
f['WM/Year'] = [ASFUnicodeAttribute('1999')]
f['WM/Genre'] = [ASFUnicodeAttribute('Rock')]
f['WM/TrackNumber'] = [ASFDWordAttribute(7)]
f['WM/PartOfSet'] = [ASFUnicodeAttribute('2')]
f['WM/Composer'] = [ASFUnicodeAttribute('Composer Name')]
f['WM/Lyrics'] = [ASFUnicodeAttribute('la la la')]
f['WM/Picture'] = [ASFByteArrayAttribute(wm_picture(png, 'image/png', 'Back side', 4))]
f['ID3'] = [ASFByteArrayAttribute(id3_tag([
    frame(b'TIT2', b'\x00ID3 title'),
    frame(b'APIC', b'\x00image/jpeg\x00\x03Front\x00' + jpg)]))]
f['Custom/Text'] = [ASFUnicodeAttribute('kept text')]
f['Custom/Bytes'] = [ASFByteArrayAttribute(b'\x00\x01\x02\xff')]
f['Custom/Dword'] = [ASFDWordAttribute(123456)]
f['Custom/Qword'] = [ASFQWordAttribute(1 << 40)]
f['Custom/Word'] = [ASFWordAttribute(513)]
f['Custom/Bool'] = [ASFBoolAttribute(True)]
f['Custom/Guid'] = [ASFGUIDAttribute(b'0123456789abcdef')]
f.save()
PYEOF
