#!/bin/sh
# A folder of recorded music for bench_identify --music: the soundtracks of
# free games in Debian (orchestral, folk, chiptune, electronic and ambient,
# about 125 pieces of 30 s to 7 min), installed from the archive and linked
# into one folder.
#
# Usage: bench/music_folder.sh DIR     (as root, or with sudo for apt-get)
# Then:  build-bench/bench/bench_identify --music DIR
set -eu
dir=${1:?usage: music_folder.sh DIR}
packages="wesnoth-1.16-music supertux-data hedgewars-data lincity-ng-data freedroidrpg-data"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get install -y --no-install-recommends $packages
mkdir -p "$dir"
ln -sfn /usr/share/games/wesnoth/1.16/data/core/music "$dir/wesnoth"
ln -sfn /usr/share/games/supertux2/music "$dir/supertux"
ln -sfn /usr/share/games/hedgewars/Data/Music "$dir/hedgewars"
ln -sfn /usr/share/games/lincity-ng/music "$dir/lincity"
ln -sfn /usr/share/freedroidrpg/data/sound/music "$dir/freedroid"
echo "music for bench_identify --music in $dir"
