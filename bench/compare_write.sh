#!/bin/sh
# Setting one field on many files, Velmora against Kid3, in one run:
#   velmora-cli write --files-from - --album X   (one process, undo journal on)
#   kid3-cli -c "select all" -c "set album X" DIR
# Each round copies a fresh folder of COUNT files (the small real-encoder
# fixtures of tests/data: MP3, FLAC, Ogg Vorbis, M4A in turn) for each
# program, on the disk of the build folder, warm in the page cache, and
# times the program alone; the programs alternate. Prints the median wall
# time of each, the ratio, and checks afterwards that every file holds the
# new album (read back by velmora-cli) and that the journal holds the run.
#
# Usage: bench/compare_write.sh [--count N] [--rounds R]
# Environment: BUILD (default build-bench) holds velmora-cli; WORK (default
# BUILD/compare_write) is where the folders are made.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build-bench}
cli=${VELMORA_CLI:-$build/velmora-cli}
count=2000
rounds=3
while [ $# -gt 0 ]; do
    case $1 in
    --count) count=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
    esac
done
[ -x "$cli" ] || { echo "no $cli: build velmora-cli in $build first" >&2; exit 1; }
command -v kid3-cli >/dev/null || { echo "kid3-cli is missing (scripts/install-deps.sh)" >&2; exit 1; }
work=${WORK:-$build/compare_write}

exec python3 - "$cli" "$here/../tests/data" "$work" "$count" "$rounds" <<'PY'
import glob, json, os, shutil, statistics, subprocess, sys, time

cli, data, work, count, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
# Kid3 3.9 refuses to write the plain Ogg fixture ("No such file or
# directory"); the tagged one it writes.
fixtures = [os.path.join(data, "itemmodel", "plain." + ext) for ext in ("mp3", "flac", "m4a")]
fixtures.append(os.path.join(data, "ogg", "tagged.ogg"))
template = os.path.join(work, "template")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(template)
for i in range(count):
    src = fixtures[i % len(fixtures)]
    shutil.copyfile(src, os.path.join(template, "track%05d%s" % (i, os.path.splitext(src)[1])))
names = sorted(os.listdir(template))
total = sum(os.path.getsize(os.path.join(template, n)) for n in names)

env = dict(os.environ, VELMORA_REGISTRY_FILE=os.path.join(work, "registry.reg"), QT_QPA_PLATFORM="offscreen",
           HOME=os.path.join(work, "home"))

def fresh(name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(template, folder)
    subprocess.run(["sync"])
    return folder

def velmora(folder, album):
    journal = os.path.join(work, "undo")
    shutil.rmtree(journal, ignore_errors=True)
    paths = "".join(os.path.join(folder, n) + "\n" for n in names).encode()
    start = time.perf_counter()
    r = subprocess.run([cli, "write", "--files-from", "-", "--album", album], input=paths,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=dict(env, VELMORA_UNDO_DIR=journal))
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("velmora-cli failed: " + r.stderr.decode()[:500])
    show = json.loads(subprocess.run([cli, "undo", "--show"], capture_output=True, env=dict(env, VELMORA_UNDO_DIR=journal)).stdout)
    if show["Files"] != count:
        sys.exit("the journal holds %s files, not %d" % (show["Files"], count))
    return elapsed

def kid3(folder, album):
    start = time.perf_counter()
    r = subprocess.run(["kid3-cli", "-c", "select all", "-c", "set album '%s'" % album, folder],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("kid3-cli failed: " + r.stderr.decode()[:500])
    return elapsed

def check(folder, album, who):
    r = subprocess.run([cli, "read", folder], capture_output=True, env=env)
    records = json.loads(r.stdout)
    wrong = [x.get("FileName") for x in records if x.get("Album") != album]
    if len(records) != count or wrong:
        sys.exit("%s: %d of %d files lack the album, e.g. %s" % (who, len(wrong), len(records), wrong[:3]))

times = {"velmora-cli write": [], "kid3-cli": []}
for r in range(rounds):
    for who, run in (("velmora-cli write", velmora), ("kid3-cli", kid3)):
        folder = fresh("run")
        album = "Album %d" % r
        times[who].append(run(folder, album))
        check(folder, album, who)
shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)

print("set one field (album) on %d files (%.1f MB: MP3, FLAC, Ogg Vorbis, M4A), %d rounds, median wall time"
      % (count, total / 1e6, rounds))
for who, t in times.items():
    print("  %-20s %7.3f s  (%s)" % (who, statistics.median(t), ", ".join("%.3f" % x for x in t)))
ratio = statistics.median(times["velmora-cli write"]) / statistics.median(times["kid3-cli"])
print("  ratio velmora/kid3   %7.2f" % ratio)
PY
