#!/bin/sh
# Builds the fuzz targets with clang and runs each briefly, seeded from the
# test fixtures and from fuzz/regressions/<target>/ (inputs that once failed,
# replayed on every run). The run is a fixed number of inputs from a fixed
# random seed, so a clean checkout fuzzes the same way on every machine;
# FUZZ_RUNS and FUZZ_SEED change that for longer local hunts.
set -eu
cd "$(dirname "$0")/.."
# The readers take their inputs from memory (a save on one input in four
# still goes through a file); 100000 inputs each keeps the stage within about
# 9 minutes on two cores (the MP4 target, the slowest at about 1,000 inputs
# per second, also reads every input with both of its readers to compare
# them).
RUNS_PER_TARGET=${FUZZ_RUNS:-100000}
SEED=${FUZZ_SEED:-1}
# Upper bound per target, whatever the machine's speed.
MAX_SECONDS=${FUZZ_MAX_SECONDS:-120}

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
    if [ -d "fuzz/regressions/$name" ]; then seed_dirs="$seed_dirs fuzz/regressions/$name"; fi
    echo "== $name ($RUNS_PER_TARGET inputs, seed $SEED)"
    if ! "build-fuzz/fuzz/$name" -runs="$RUNS_PER_TARGET" -seed="$SEED" \
            -max_total_time="$MAX_SECONDS" -max_len=262144 \
            -rss_limit_mb=2048 -timeout=10 -artifact_prefix="build-fuzz/$name-" "$corpus" $seed_dirs >"build-fuzz/$name.log" 2>&1; then
        tail -50 "build-fuzz/$name.log"
        status=1
    fi
done
exit $status
