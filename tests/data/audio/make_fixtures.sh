#!/bin/sh
# Makes the small audio fixtures of the audio, codegen and identify tests.
# Not run by CI: the files are committed. Each holds under a second of a
# 440 Hz tone mixed with a little noise (fixed seed).
set -eu
cd "$(dirname "$0")"
SRC="sine=frequency=440:sample_rate=44100:duration=1,volume=0.6"
NOISE="anoisesrc=d=1:c=white:a=0.05:r=44100:seed=7"
ff() { ffmpeg -loglevel error -y -f lavfi -i "$SRC" -f lavfi -i "$NOISE" \
       -filter_complex "[0][1]amix=inputs=2:normalize=0" "$@"; }

ff -t 0.25 -ar 22050 -ac 1 -c:a pcm_s16le tone.wav
ff -t 1 -ac 2 -f wav - | lame --quiet -b 64 -m j - tone.mp3
ff -t 0.25 -ar 22050 -ac 1 -c:a flac tone.flac
ff -t 1 -ac 1 -f wav - | oggenc --quiet -q 0 -o tone.ogg -
ff -t 1 -ac 1 -c:a aac -b:a 32k tone.m4a
ff -t 0.25 -ar 22050 -ac 1 -c:a wavpack tone.wv
rm -f tone.mpc tone_src.wav
ff -t 1 -ac 2 -f wav tone_src.wav && mpcenc --silent --quality 2 tone_src.wav tone.mpc && rm -f tone_src.wav
# Not audio at all, under a music file's name.
printf 'This is not audio. %.0s' $(seq 1 40) > notaudio.mp3
