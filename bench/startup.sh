#!/bin/sh
# Start-up and per-file code generation, measured as a user meets them: one
# process per run, the median wall and processor time and the peak memory
# over alternating rounds.
#
#   velmora-cli --version, velmora-cli read FILE (one small MP3)
#   velmora-cli codegen FILE: MP3 and FLAC of 4 minutes, WAV of 20 seconds
#   codegen RAWFILE (the external generator: 20 s of 22050 Hz mono PCM)
#   velmora: the window's first paint (under Xvfb with a D-Bus session, as
#            on a desktop; through the program's own report,
#            VELMORA_STARTUP_REPORT; wall time from the launch), beside its
#            peer bench/peers/qt_window.cpp (a plain Qt main window, built
#            here), the floor of any Qt window's start on this machine
#
# Usage: bench/startup.sh [--rounds R]
# Environment: BUILD (default build-bench) holds the programs measured;
# OLD_BUILD, when set, holds the same programs of another version, measured
# in the same rounds: the ratios new / old are printed and the codes of both
# compared byte for byte (the JSON line without its time field).
# The audio is made here with ffmpeg; settings go to a temporary folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD:-$here/../build-bench}" && pwd)
old=${OLD_BUILD:-}
[ -n "$old" ] && old=$(cd "$old" && pwd)
rounds=9
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
for tool in ffmpeg xvfb-run dbus-run-session python3 c++ pkg-config /usr/bin/time; do
    command -v $tool >/dev/null || { echo "startup.sh needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() {   # make SECONDS FILE CODEC-ARGS...
    seconds=$1 file=$2; shift 2
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$seconds,apulsator=hz=3" \
        -f lavfi -i "anoisesrc=d=$seconds:a=0.1:seed=5" -filter_complex amix=inputs=2 -ac 2 -ar 44100 "$@" "$file"
}
make 240 "$work/four.mp3" -c:a libmp3lame -b:a 192k
make 240 "$work/four.flac" -c:a flac -sample_fmt s16
make 20 "$work/twenty.wav" -c:a pcm_s16le
ffmpeg -loglevel error -y -i "$work/twenty.wav" -ac 1 -ar 22050 -f s16le "$work/twenty.raw"
small=$here/../tests/data/audio/tone.mp3
# shellcheck disable=SC2046
c++ -O2 -fPIC -std=c++20 -o "$work/qt_window" "$here/peers/qt_window.cpp" $(pkg-config --cflags --libs Qt6Widgets)

export XDG_CONFIG_HOME="$work/config" HOME="$work/home" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME" "$HOME"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- python3 - "$build" "$old" "$rounds" "$work" "$small" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

build, old, rounds, work, small = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
rows = [
    ("velmora-cli --version", ["velmora-cli", "--version"]),
    ("velmora-cli read (1 file)", ["velmora-cli", "read", small]),
    ("velmora-cli codegen MP3 4 min", ["velmora-cli", "codegen", work + "/four.mp3"]),
    ("velmora-cli codegen FLAC 4 min", ["velmora-cli", "codegen", work + "/four.flac"]),
    ("velmora-cli codegen WAV 20 s", ["velmora-cli", "codegen", work + "/twenty.wav"]),
    ("codegen RAW 20 s", ["codegen", work + "/twenty.raw"]),
    ("velmora window painted", ["velmora"]),
    ("peer: Qt window painted", ["qt_window"]),
]

def run_once(folder, argv):
    """Wall and processor milliseconds, peak MB, standard output and error of one run."""
    env = dict(os.environ)
    if argv[0] in ("velmora", "qt_window"):
        env["VELMORA_STARTUP_REPORT"] = "1"
    # GNU time reports the program's own peak: a child of this script would
    # count the script's memory from before its exec.
    with tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile() as peak:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, os.path.join(folder, argv[0])] + argv[1:],
                             stdout=subprocess.PIPE, stderr=err, env=env)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = status
        p.stdout.close()
        err.seek(0)
        kb = int(open(peak.name).read().split()[-1])
        return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3, kb / 1024, out, err.read()

def code_of(out):
    """The JSON line without its time field."""
    text = out.decode("utf-8", "replace")
    start = text.find('"codegen_time":')
    return text if start < 0 else text[:start] + text[text.find("}", start):]

def runnable(folder, argv):
    path = os.path.join(folder, argv[0]) if folder else ""
    if not path or not os.access(path, os.X_OK):
        return False
    # A window without the report would never end by itself.
    return argv[0] != "velmora" or b"VELMORA_STARTUP_REPORT" in open(path, "rb").read()

print(f"{rounds} alternating rounds, medians. new: {build}" + (f"  old: {old}" if old else ""))
head = f"{'':31} {'wall ms':>8} {'cpu ms':>7} {'peak MB':>7}"
if old:
    head += f" | {'wall ms':>8} {'cpu ms':>7} {'peak MB':>7} | {'wall x':>6} {'cpu x':>6} {'MB x':>5}  codes"
print(head)
painted = {}
for label, argv in rows:
    if argv[0] == "qt_window":
        build_side, old_side = work, ""
    else:
        build_side, old_side = build, old
    sides = [build_side] + ([old_side] if runnable(old_side, argv) else [])
    runs = {side: [] for side in sides}
    for _ in range(rounds):
        for side in sides:   # both versions meet the same load
            runs[side].append(run_once(side, argv))
    figures = {}
    for side in sides:
        wall = statistics.median(r[0] for r in runs[side])
        if argv[0] in ("velmora", "qt_window"):
            # The window's own report must be there, else the figure is no paint.
            if not all(b"window painted" in r[4] for r in runs[side]):
                wall = float("nan")
        figures[side] = (wall, statistics.median(r[1] for r in runs[side]), max(r[2] for r in runs[side]))
    line = f"{label:31} {figures[build_side][0]:8.1f} {figures[build_side][1]:7.1f} {figures[build_side][2]:7.1f}"
    if old_side and old_side in figures:
        w, c, m = figures[old_side]
        same = {code_of(r[3]) for r in runs[build_side]} == {code_of(r[3]) for r in runs[old_side]}
        codes = ("same" if same else "DIFFER") if argv[1:2] == ["codegen"] or argv[0] == "codegen" else ""
        line += (f" | {w:8.1f} {c:7.1f} {m:7.1f} | {figures[build_side][0] / w:6.2f} {figures[build_side][1] / c:6.2f}"
                 f" {figures[build_side][2] / m:5.2f}  {codes}")
    elif old and argv[0] != "qt_window":
        line += " | (no such program or report in the old build)"
    print(line, flush=True)
    if argv[0] in ("velmora", "qt_window"):
        painted[argv[0]] = figures[build_side]
if len(painted) == 2:
    (vw, vc, _), (pw, pc, _) = painted["velmora"], painted["qt_window"]
    print(f"velmora window / Qt window peer: wall {vw / pw:.2f}, cpu {vc / pc:.2f}")
PY
