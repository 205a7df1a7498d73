#!/bin/sh
# Makes the folders bench/compare_read.sh reads, from the small real-encoder
# fixtures in tests/data:
#   OUT/<format>/  COUNT copies per format (mp3 flac m4a wma wav mpc ape ogg)
#   OUT/mixed/     MIXED files of every music format, 100 per sub-folder
# Copies get their own names (trackNNNNN.ext) so every path is different.
# Usage: bench/make_read_folders.sh OUT [COUNT [MIXED]]
set -eu
out=${1:?usage: make_read_folders.sh OUT [COUNT [MIXED]]}
count=${2:-500}
mixed=${3:-5000}
data=$(cd "$(dirname "$0")/../tests/data" && pwd)

fixtures() {   # fixtures of the given extensions, one per line, sorted
    for ext in "$@"; do find "$data" -type f -name "*.$ext"; done | sort
}

# copy_round_robin TARGET N FIXTURE... : N copies, taking the fixtures in turn
copy_round_robin() {
    target=$1; n=$2; shift 2
    set -- "$@"
    i=0
    while [ "$i" -lt "$n" ]; do
        for f in "$@"; do
            [ "$i" -lt "$n" ] || break
            ext=${f##*.}
            sub=$target
            if [ "$per_folder" -gt 0 ]; then
                sub=$target/$(printf 'album%03d' $((i / per_folder)))
                mkdir -p "$sub"
            fi
            cp "$f" "$sub/$(printf 'track%05d' "$i").$ext"
            i=$((i + 1))
        done
    done
}

rm -rf "$out"
mkdir -p "$out"
per_folder=0
for format in mp3 flac m4a wma wav mpc ape ogg; do
    mkdir -p "$out/$format"
    # shellcheck disable=SC2046
    copy_round_robin "$out/$format" "$count" $(fixtures "$format")
done
per_folder=100
mkdir -p "$out/mixed"
# shellcheck disable=SC2046
copy_round_robin "$out/mixed" "$mixed" $(fixtures mp3 flac m4a wma wav mpc ape ogg aac)
echo "made $(find "$out" -type f | wc -l) files under $out"
