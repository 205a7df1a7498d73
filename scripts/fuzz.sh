#!/bin/sh
# Builds the fuzz targets with clang and runs each for a few seconds, seeded
# from the test fixtures. FUZZ_SECONDS sets the time per target.
set -eu
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${FUZZ_SECONDS:-8}

if ! ls fuzz/*.cpp >/dev/null 2>&1; then
    echo "no fuzz targets"
    exit 0
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF
# Only the fuzz programs: the windows and tools are not needed here.
targets=""
for src in fuzz/*.cpp; do targets="$targets $(basename "$src" .cpp)"; done
cmake --build build-fuzz -j "$(nproc)" --target $targets

export ASAN_OPTIONS="detect_leaks=0"
status=0
for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    # A target names its seed folders in a line "// seeds: dir1 dir2" (below tests/data).
    seeds=$(sed -n 's|^// seeds: ||p' "$src" | head -1)
    seed_dirs=""
    for d in $seeds; do
        if [ -d "tests/data/$d" ]; then seed_dirs="$seed_dirs tests/data/$d"; fi
    done
    echo "== $name ($SECONDS_PER_TARGET s)"
    if ! "build-fuzz/fuzz/$name" -max_total_time="$SECONDS_PER_TARGET" -max_len=262144 \
            -rss_limit_mb=2048 -timeout=10 "$corpus" $seed_dirs >"build-fuzz/$name.log" 2>&1; then
        tail -50 "build-fuzz/$name.log"
        status=1
    fi
done
exit $status
