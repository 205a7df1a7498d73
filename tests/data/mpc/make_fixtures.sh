#!/bin/sh
# Makes the Musepack fixtures (run by hand; the files are committed).
# mpcenc writes stream version 8 ("MPCK"); older stream versions are built
# byte by byte in the tests. APE tags are put on with mutagen.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.5" -ac 2 -ar 44100 "$tmp/st.wav"
ffmpeg -v error -y -f lavfi -i "sine=frequency=660:duration=0.5" -ac 1 -ar 48000 "$tmp/mono48.wav"
mpcenc --silent --thumb --overwrite "$tmp/st.wav" sv8.mpc
mpcenc --silent --thumb --overwrite "$tmp/mono48.wav" sv8_mono48k.mpc
cp sv8.mpc sv8_tagged.mpc

/usr/bin/python3 - <<'PY'
from mutagen.apev2 import APEv2, APEValue, BINARY
tag = APEv2()
tag["Title"] = "Night Drive"
tag["ARTIST"] = "The Testers"
tag["Album"] = "Fixtures"
tag["Track"] = "7/12"
tag["Year"] = "2003"
tag["Genre"] = "Synthpop"
tag["Comment"] = "made by mutagen"
tag["MyCustomField"] = "keep me"
tag["Cover Art (Front)"] = APEValue(b"cover.jpg\x00" + bytes(range(256)) * 4, BINARY)
tag.save("sv8_tagged.mpc")
PY
