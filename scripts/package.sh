#!/bin/sh
# Builds the Debian package in a release build with Debian's hardening flags,
# checks it (lintian, desktop-file-validate, appstreamcli), unpacks it into a
# temporary root and runs the installed programs from there.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD=build-package
# Debian's compiler and linker flags: hardening, no time stamps in the binaries.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"
(cd "$BUILD" && cpack -G DEB)
DEB=$(ls "$BUILD"/velmora_1.1_*.deb)
echo "Package: $DEB"
dpkg-deb --info "$DEB" | sed -n '/Package:/,$p'

# Errors fail the build; warnings are printed for the record.
lintian --fail-on error --no-tag-display-limit "$DEB"

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
dpkg -x "$DEB" "$ROOT"
desktop-file-validate "$ROOT/usr/share/applications/velmora.desktop"
appstreamcli validate --no-net "$ROOT"/usr/share/metainfo/*.metainfo.xml

export QT_QPA_PLATFORM=offscreen
export HOME="$ROOT/home"
mkdir -p "$HOME"
"$ROOT/usr/bin/velmora-cli" --version
"$ROOT/usr/bin/velmora-cli" read tests/data/mp3/tagged_full.mp3
# Decoding goes through the audio module beside the installed program.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=25" -ac 1 "$ROOT/tone.mp3"
"$ROOT/usr/bin/velmora-cli" codegen "$ROOT/tone.mp3" | grep -q '"code_count"'
if [ -x "$ROOT/usr/bin/velmora-idserver" ]; then
    "$ROOT/usr/bin/velmora-idserver" --help >/dev/null
fi
# The window: still running after a few seconds means it started and stayed up.
status=0
timeout 4 "$ROOT/usr/bin/velmora" tests/data || status=$?
if [ "$status" -ne 124 ]; then
    echo "velmora ended early with status $status" >&2
    exit 1
fi
echo "Package checked."
