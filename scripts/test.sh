#!/bin/sh
# Sets everything up and runs every test: the unit and integration tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# every fuzz target.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

JOBS=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# PostgreSQL runs for the identification service tests and stops afterwards.
(cd build-test && ../scripts/with-postgres.sh ctest --output-on-failure -j "$JOBS")

./scripts/fuzz.sh
