#!/bin/sh
# Makes the fixtures of the cached-file readers. Not run by the build; the
# files are committed.
set -eu
cd "$(dirname "$0")"

# A movie whose first track is video and whose second is mono AAC: the
# channel count comes from the second track's decoder configuration (the
# sample entry says 2).
ffmpeg -v error -y -f lavfi -i "color=c=black:s=16x16:d=0.3:r=10" \
    -f lavfi -i "sine=frequency=440:duration=0.3:sample_rate=22050" \
    -map 0:v -map 1:a -c:v mpeg4 -c:a aac -ac 1 -b:a 32k -map_metadata -1 -fflags +bitexact videofirst.mp4
