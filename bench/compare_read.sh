#!/bin/sh
# Whole-program reading, Velmora against a TagLib program, on warm folders:
# `velmora-cli read FOLDER --recursive` and bench/peers/taglib_read.cpp (built
# here against the installed TagLib) run alternately; the median wall and
# processor times, their ratios and each program's peak memory are printed
# per folder.
#
# Usage: bench/compare_read.sh [--repeat N] [--rounds R] FOLDER...
#   --repeat N  name each folder N times on both command lines (read N times
#               in one run, so start-up weighs less)
#   --rounds R  alternating rounds per folder (default 5)
# Environment: BUILD (default build-bench) holds velmora-cli and receives the
# TagLib program; VELMORA_CLI overrides the program to measure; OLD_CLI, when
# set, is another velmora-cli measured in the same rounds (its ratio to the
# TagLib program is printed below each folder's line).
# Folders: bench/make_read_folders.sh OUT makes a mixed folder and one per format.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build-bench}
cli=${VELMORA_CLI:-$build/velmora-cli}
peer=$build/taglib_read
repeat=1
rounds=5
while [ $# -gt 0 ]; do
    case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
[ -x "$cli" ] || { echo "no $cli: build velmora-cli in $build first" >&2; exit 1; }
if [ ! -x "$peer" ] || [ "$here/peers/taglib_read.cpp" -nt "$peer" ] || [ "$here/peers/TagLibRecord.h" -nt "$peer" ]; then
    # shellcheck disable=SC2046
    g++ -O2 -std=c++20 -o "$peer" "$here/peers/taglib_read.cpp" $(pkg-config --cflags --libs taglib)
fi

[ -z "${OLD_CLI:-}" ] || [ -x "$OLD_CLI" ] || { echo "no $OLD_CLI" >&2; exit 1; }

exec python3 - "$cli" "$peer" "$repeat" "$rounds" "${OLD_CLI:-}" "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

cli, peer, repeat, rounds, old = (sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]),
                                  sys.argv[5])
folders = sys.argv[6:]
peak_file = tempfile.NamedTemporaryFile(prefix="compare_read.", delete=False).name

def measure(argv):
    """Wall and processor seconds and peak resident memory (MB) of one run,
    output dropped. GNU time reports the peak: a child forked from this
    interpreter would count the interpreter's pages in its own peak."""
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("%s failed (%s)" % (argv[0], status))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) / 1024.0
    return wall, usage.ru_utime + usage.ru_stime, peak

print("%-26s %6s %9s %9s %7s %9s %9s %7s %7s %7s" % (
    "folder", "files", "velmora s", "taglib s", "v / t", "v cpu s", "t cpu s", "v / t", "v MB", "t MB"))
for folder in folders:
    files = sum(len(names) for _, _, names in os.walk(folder)) if os.path.isdir(folder) else 1
    commands = {"v": [cli, "read"] + [folder] * repeat + ["--recursive"],
                "t": [peer] + [folder] * repeat}
    if old:
        commands["o"] = [old, "read"] + [folder] * repeat + ["--recursive"]
    runs = {key: [] for key in commands}
    for key in commands:   # one untimed run each: warm page cache and libraries
        measure(commands[key])
    for _ in range(rounds):
        for key in commands:
            runs[key].append(measure(commands[key]))
    wall = {k: statistics.median(r[0] for r in runs[k]) for k in runs}
    cpu = {k: statistics.median(r[1] for r in runs[k]) for k in runs}
    peak = {k: max(r[2] for r in runs[k]) for k in runs}
    label = folder if repeat == 1 else "%s x%d" % (folder, repeat)
    print("%-26s %6d %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f %7.1f %7.1f" % (
        label[-26:], files * repeat, wall["v"], wall["t"], wall["v"] / wall["t"],
        cpu["v"], cpu["t"], cpu["v"] / cpu["t"], peak["v"], peak["t"]))
    if old:
        print("%-26s %6s %9.3f %9s %7.2f %9.3f %9s %7.2f %7.1f" % (
            "  old velmora-cli", "", wall["o"], "", wall["o"] / wall["t"],
            cpu["o"], "", cpu["o"] / cpu["t"], peak["o"]))
os.unlink(peak_file)
print("(medians; v / t = Velmora / TagLib, below 0.50 is twice as fast; cpu = user + system time,")
print(" steadier than wall time on a busy machine; MB = peak resident memory)")
PY
