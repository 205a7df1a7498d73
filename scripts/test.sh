#!/bin/sh
# Sets everything up and runs every test: the unit and integration tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of
# every fuzz target, and the Debian package built, checked and
# started from an unpacked root.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

JOBS=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The player tests play through a real sound server with a null sink.
. ./scripts/sound-server.sh
start_sound_server
trap stop_sound_server EXIT
# PostgreSQL runs for the identification service tests and stops afterwards.
(cd build-test && ../scripts/with-postgres.sh ctest --output-on-failure -j "$JOBS")
stop_sound_server

./scripts/fuzz.sh

./scripts/package.sh
