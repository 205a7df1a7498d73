#!/bin/sh
# Sets everything up, builds the program and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
cmake --build build-release -j "$(nproc)"
exec ./build-release/velmora "$@"
