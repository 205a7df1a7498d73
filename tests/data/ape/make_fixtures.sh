#!/bin/sh
# Makes the Monkey's Audio fixtures (run by hand; the files are committed).
# Debian has no Monkey's Audio encoder: the headers are built byte by byte
# (both header generations) in front of filler "audio" bytes, and the APE
# tags are put on with mutagen.
set -eu
cd "$(dirname "$0")"

/usr/bin/python3 - <<'PY'
import struct
from mutagen.apev2 import APEv2, APEValue, BINARY

audio = bytes((i * 37 + 11) & 0xFF for i in range(600))

def new_header(version, level, flags, bpf, final, frames, bits, channels, rate):
    descriptor = b"MAC " + struct.pack("<HHIIIIIII", version, 0, 52, 24, 0, 0, len(audio), 0, 0) + bytes(16)
    header = struct.pack("<HHIIIHHI", level, flags, bpf, final, frames, bits, channels, rate)
    return descriptor + header

def old_header(version, level, flags, channels, rate, frames, final):
    return b"MAC " + struct.pack("<HHHHIIIII", version, level, flags, channels, rate, 44, 0, frames, final)

def id3v1(title, artist, album, year, comment, track, genre):
    tag = bytearray(128)
    tag[0:3] = b"TAG"
    for off, text, width in ((3, title, 30), (33, artist, 30), (63, album, 30), (93, year, 4), (97, comment, 28)):
        raw = text.encode("cp1252")[:width]
        tag[off:off + len(raw)] = raw
    tag[126] = track
    tag[127] = genre
    return bytes(tag)

# Version 3.99 header, stereo, 16 bit, "Normal"; tagged by mutagen with a
# binary cover item and a non-standard text item.
with open("new_3990.ape", "wb") as f:
    f.write(new_header(3990, 2000, 0, 73728, 1000, 3, 16, 2, 44100) + audio)
tag = APEv2()
tag["TITLE"] = "Grüße"
tag["Artist"] = "The Testers"
tag["Album"] = "Fixtures"
tag["Track"] = "7/12"
tag["Year"] = "2004"
tag["Genre"] = "Jazz"
tag["Composer"] = "J. Doe"
tag["Lyrics"] = "la la la"
tag["MyCustomField"] = "keep me"
tag["Cover Art (Front)"] = APEValue(b"cover.jpg\x00" + bytes(range(256)) * 4, BINARY)
tag.save("new_3990.ape")

# Version 3.97 header (the old layout), mono, 22050 Hz, "High", with an
# APE tag and an ID3v1 tag behind it.
with open("old_3970.ape", "wb") as f:
    f.write(old_header(3970, 3000, 0, 1, 22050, 2, 500) + audio)
tag = APEv2()
tag["Title"] = "Old Song"
tag["Artist"] = "Old Band"
tag.save("old_3970.ape")
with open("old_3970.ape", "ab") as f:
    f.write(id3v1("ID3 Title", "ID3 Artist", "ID3 Album", "1988", "c", 3, 8))

# No APE tag, only ID3v1.
with open("id3v1_only.ape", "wb") as f:
    f.write(new_header(3990, 4000, 0, 73728, 100, 1, 24, 2, 48000) + audio)
    f.write(id3v1("Only ID3", "Someone", "Somewhere", "2010", "note", 9, 17))
PY
