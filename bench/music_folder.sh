#!/bin/sh
# A folder of recorded music for bench_identify --music: the soundtracks of
# free games in Debian (orchestral, folk, rock, chiptune, electronic and
# ambient, about 330 pieces of 30 s to 7 min, 1.9 GB to download), installed
# from the archive and linked into one folder.
#
# Usage: bench/music_folder.sh DIR     (as root, or with sudo for apt-get)
# Then:  build-bench/bench/bench_identify --music DIR
set -eu
dir=${1:?usage: music_folder.sh DIR}
packages="wesnoth-1.16-music supertux-data hedgewars-data lincity-ng-data freedroidrpg-data
          naev-data widelands-data drascula-music warzone2100-music flare-game fillets-ng-data
          openclonk-data neverball-data extremetuxracer-data scorched3d-data asc-music megaglest-data"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get install -y --no-install-recommends $packages
mkdir -p "$dir"
link() { ln -sfn "$2" "$dir/$1"; }
link wesnoth /usr/share/games/wesnoth/1.16/data/core/music
link supertux /usr/share/games/supertux2/music
link hedgewars /usr/share/games/hedgewars/Data/Music
link lincity /usr/share/games/lincity-ng/music
link freedroid /usr/share/freedroidrpg/data/sound/music
link naev /usr/share/naev/dat/snd/music
link widelands /usr/share/games/widelands/data/music
link drascula /usr/share/scummvm/drascula/audio
link warzone2100 /usr/share/games/warzone2100/music
link flare /usr/share/games/flare/mods/fantasycore/music
link fillets /usr/share/games/fillets-ng/music
link openclonk /usr/share/games/openclonk/Music.ocg
link neverball /usr/share/games/neverball/bgm
link etr /usr/share/games/etr/music
link scorched3d /usr/share/games/scorched3d/data/globalmods/none/data/music
link asc /usr/share/games/asc/music
# MegaGlest keeps one piece per faction and the menu's in folders of their own.
mkdir -p "$dir/megaglest"
for f in /usr/share/games/megaglest/techs/megapack/factions/*/music/*.ogg /usr/share/games/megaglest/data/core/menu/music/*.ogg; do
    [ -e "$f" ] && ln -sfn "$f" "$dir/megaglest/$(basename "$(dirname "$(dirname "$f")")")-$(basename "$f")"
done
echo "music for bench_identify --music in $dir"
