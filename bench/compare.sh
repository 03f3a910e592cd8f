#!/usr/bin/env bash
# Times quillfen-run side by side with rsync -a and cp -a on trees built on disk.
#
#   bench/compare.sh [--run PATH] [--dir PARENT] [--files N] [--folders N] [--big-mib N]
#                    [--big-count N] [--repeat N] [--keep]
#
# Cases:
#   a  first full copy of N files in N folders           (peer: cp -a)
#   b  rerun with nothing changed                         (peer: rsync -a)
#   c  rerun after 1% of the files changed and 1% were removed, synchronising
#                                                         (peer: rsync -a --delete)
#   d  first copy of a few large files                    (peer: cp -a)
# Each figure is the median wall time of --repeat runs (default 5; the tools take turns)
# with a warm page cache; a ratio below 1 means quillfen-run was faster. Peak memory is
# the runner's maximum resident set size.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
runner="${QUILLFEN_RUN:-$script_dir/../build/src/app/quillfen-run}"
parent="${TMPDIR:-/tmp}"
files=100000
folders=10000
big_mib=1024
big_count=4
repeat=5
keep=0

while [ $# -gt 0 ]; do
    case "$1" in
    --run) runner=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --big-mib) big_mib=$2; shift 2 ;;
    --big-count) big_count=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

for tool in rsync cp python3 /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing: $tool (scripts/setup installs rsync and time)" >&2
        exit 2
    fi
done
if [ ! -x "$runner" ]; then
    echo "quillfen-run not found at $runner (use --run PATH or QUILLFEN_RUN)" >&2
    exit 2
fi
runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")

work=$(mktemp -d "$parent/quillfen-bench.XXXXXX")
cleanup() {
    if [ "$keep" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "kept: $work"
    fi
}
trap cleanup EXIT

# The runner's settings: one condition per case, no sync question.
settings="$work/Quillfen.ini"
write_settings() {
    # $1 source, $2 destination, $3 bSync
    cat >"$settings" <<EOF
[Option]
bTrushSync=0
bTrushRenew=0
bSyncWarn=0
[Data]
nData=1
[Data000]
strName=bench
tmLast=0
strFrom=$1
strTo=$2
strTarget=
strExclude=
bSync=$3
bSubFolder=1
nGroup=0
EOF
}

# Runs a command once; prints "seconds peak_kib". The destination is prepared by the caller.
measure() {
    local out="$work/time.out"
    sync
    local start end
    start=$(date +%s%N)
    if ! /usr/bin/time -f '%M' -o "$out" "$@" >/dev/null 2>"$work/cmd.err"; then
        local rc=$?
        # quillfen-run exits 1 when some file failed; anything else is a broken benchmark.
        echo "command failed ($rc): $*" >&2
        cat "$work/cmd.err" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000000 )) $(tail -1 "$out")"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs the tools of one case in turn, repetition after repetition, so that a slow moment of
# the machine hits them alike. prep[i] and cmd[i] are shell texts; after the call, ms[i] is
# the median wall time of tool i and kib[i] its highest peak memory.
interleaved() {
    local n=${#cmd[@]} r i t m
    local -a all=()
    ms=()
    kib=()
    for ((i = 0; i < n; i++)); do
        all[i]=""
        kib[i]=0
    done
    for ((r = 0; r < repeat; r++)); do
        for ((i = 0; i < n; i++)); do
            eval "${prep[i]}"
            read -r t m < <(eval "measure ${cmd[i]}")
            all[i]+="$t "
            [ "$m" -gt "${kib[i]}" ] && kib[i]=$m
        done
    done
    for ((i = 0; i < n; i++)); do
        # shellcheck disable=SC2086
        ms[i]=$(printf '%s\n' ${all[i]} | median)
    done
}

same_tree() {
    if ! diff -rq --no-dereference "$1" "$2" >/dev/null; then
        echo "trees differ: $1 $2" >&2
        diff -rq --no-dereference "$1" "$2" | head >&2
        exit 1
    fi
}

echo "building $files files in $folders folders under $work ..."
python3 - "$work/src" "$files" "$folders" <<'EOF'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261220)
# Three levels: 10 top folders of 10 each, then leaves, so paths look like real trees.
dirs = []
for i in range(folders):
    d = os.path.join(root, "d%02d" % (i % 10), "e%02d" % (i // 10 % 10), "f%04d" % i)
    os.makedirs(d, exist_ok=True)
    dirs.append(d)
blob = os.urandom(1 << 20)
for n in range(files):
    size = min(int(rng.expovariate(1 / 4096)), 256 * 1024)
    off = rng.randrange(0, len(blob) - size)
    with open(os.path.join(dirs[n % folders], "file%06d.dat" % n), "wb") as f:
        f.write(blob[off:off + size])
EOF

results=()
seconds() { awk -v v="$1" 'BEGIN { if (v == "") print "-"; else printf "%.2f", v / 1000 }'; }
report() {
    # $1 case, $2 runner ms, $3 runner peak KiB, $4 cp -a ms, $5 rsync ms, $6 the peer: cp or rsync
    local peer_ms=$4
    [ "$6" = rsync ] && peer_ms=$5
    local ratio
    ratio=$(awk -v a="$2" -v b="$peer_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    results+=("$(printf '%-36s %9s %9s %9s %7s %-7s %9s' "$1" "$(seconds "$2")" \
        "$(seconds "$4")" "$(seconds "$5")" "$ratio" "$6" \
        "$(awk -v v="$3" 'BEGIN { printf "%.1f", v / 1024 }')")")
}

# (a) first full copy.
echo "(a) first full copy"
write_settings "$work/src" "$work/dq" 0
prep=('rm -rf "$work/dq"' 'rm -rf "$work/dc"' 'rm -rf "$work/dr"')
cmd=('"$runner" --settings "$settings" --quiet bench' 'cp -a "$work/src" "$work/dc"'
    'rsync -a "$work/src/" "$work/dr/"')
interleaved
qa=${ms[0]} qa_mem=${kib[0]} ca=${ms[1]} ra=${ms[2]}
same_tree "$work/src" "$work/dq"
report "(a) full copy, $files files" "$qa" "$qa_mem" "$ca" "$ra" cp

# (b) nothing changed.
echo "(b) rerun, nothing changed"
prep=(':' ':')
cmd=('"$runner" --settings "$settings" --quiet bench' 'rsync -a "$work/src/" "$work/dr/"')
interleaved
qb=${ms[0]} qb_mem=${kib[0]} rb=${ms[1]}
report "(b) rerun, nothing changed" "$qb" "$qb_mem" "" "$rb" rsync

# (c) 1% changed, 1% removed, synchronising. Both tools start from the same destination.
echo "(c) rerun, 1% changed and 1% removed, with sync"
rm -rf "$work/dc"
mv "$work/dq" "$work/base"
python3 - "$work/src" "$files" <<'EOF'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
paths = []
for d, _, names in os.walk(root):
    paths.extend(os.path.join(d, n) for n in names)
paths.sort()
rng.shuffle(paths)
step = max(1, files // 100)
for p in paths[:step]:
    with open(p, "ab") as f:
        f.write(b"changed")
    st = os.stat(p)
    os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns + 5 * 10**9))
for p in paths[step:2 * step]:
    os.remove(p)
EOF
write_settings "$work/src" "$work/dq" 1
prep=('rm -rf "$work/dq"; cp -a "$work/base" "$work/dq"'
    'rm -rf "$work/dr"; cp -a "$work/base" "$work/dr"')
cmd=('"$runner" --settings "$settings" --quiet --yes bench'
    'rsync -a --delete "$work/src/" "$work/dr/"')
interleaved
qc=${ms[0]} qc_mem=${kib[0]} rc=${ms[1]}
same_tree "$work/src" "$work/dq"
same_tree "$work/src" "$work/dr"
report "(c) 1% changed, 1% removed, sync" "$qc" "$qc_mem" "" "$rc" rsync
rm -rf "$work/base" "$work/dq" "$work/dr" "$work/src"

# (d) a few large files.
echo "(d) $big_count large files, $big_mib MiB in total"
mkdir -p "$work/big"
python3 - "$work/big" "$big_count" "$big_mib" <<'EOF'
import os, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chunk = os.urandom(1 << 20)
for i in range(count):
    with open(os.path.join(root, "large%d.bin" % i), "wb") as f:
        for j in range(mib // count):
            f.write(chunk[j % 7:] + chunk[:j % 7])
EOF
write_settings "$work/big" "$work/dq" 0
prep=('rm -rf "$work/dq"' 'rm -rf "$work/dc"' 'rm -rf "$work/dr"')
cmd=('"$runner" --settings "$settings" --quiet bench' 'cp -a "$work/big" "$work/dc"'
    'rsync -a "$work/big/" "$work/dr/"')
interleaved
qd=${ms[0]} qd_mem=${kib[0]} cd_=${ms[1]} rd=${ms[2]}
same_tree "$work/big" "$work/dq"
report "(d) $big_count files, $big_mib MiB" "$qd" "$qd_mem" "$cd_" "$rd" cp

echo
echo "median of $repeat runs, warm cache; ratio = runner / peer (below 1: the runner is faster)"
echo "rsync column: rsync -a, with --delete in (c)"
printf '%-36s %9s %9s %9s %7s %-7s %9s\n' "case" "runner s" "cp -a s" "rsync s" "ratio" "peer" \
    "peak MiB"
printf '%s\n' "${results[@]}"
