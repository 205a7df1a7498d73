#!/bin/sh
# Installs every Debian package the build, the program, the tests and the
# benchmarks need. Safe to run again: apt is only called for what is missing.
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-multimedia-dev qt6-l10n-tools
libgl1-mesa-dev libxkbcommon-dev
libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
libmp3lame-dev zlib1g-dev libtag1-dev libsodium-dev libsecret-1-dev
libflac-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
python3 python3-mutagen ffmpeg lame flac vorbis-tools musepack-tools opus-tools wavpack
kid3-cli
xvfb xauth xdotool
pulseaudio pulseaudio-utils dbus-daemon
dpkg-dev lintian appstream desktop-file-utils
strace util-linux e2fsprogs qt6-qpa-plugins
libboost-dev libcpp-httplib-dev libqt6sql6-sqlite libqt6sql6-psql postgresql
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    echo "Installing:$missing"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
