#!/usr/bin/env bash
# Times quillfen-run side by side with rsync and cp -a on trees built on disk.
#
#   bench/compare.sh [--mode goals|scaling|share|sftp|heaptrack|verify|versions|all]
#                    [--run PATH]
#                    [--dir PARENT]
#                    [--files N] [--folders N] [--big-mib N] [--big-count N] [--repeat N]
#                    [--sizes N,N,...] [--threads N,N,...] [--top N] [--keep]
#
# Modes:
#   goals      (default) the cases below, each against its peer in the same run, then every
#              target as a ratio (or a figure) with its goal and "pass" or "miss":
#                a  first full copy of N files in N folders            (peer: cp -a)
#                b  rerun with nothing changed, synchronising          (peer: rsync -a --delete)
#                c  rerun after 1% of the files changed and 1% were removed, synchronising
#                                                                      (peer: rsync -a --delete)
#                d  first copy of a few large files: CPU time judged, wall time shown
#                                                                      (peer: cp -a)
#              and the peak memory of (b), also as bytes per held entry above the runner's
#              own peak on an empty tree, and (e) how bytes per entry grow from the smallest
#              to the largest of --sizes (the no-change rerun at both sizes).
#   scaling    the rerun of (b) at each of --sizes files (default 10000,100000,400000;
#              a tenth as many folders): wall time and peak memory per entry for
#              quillfen-run and rsync.
#   share      (b) and (c) with the destination on an sshfs mount of a local folder, served
#              by an sshd of the run's own on 127.0.0.1 with keys made for the run.
#   sftp       the runner with the destination sftp://quillfen-bench/PATH (a Host of the
#              ~/.ssh/config in a HOME of the run's own, known_hosts checked strictly) on the
#              share mode's sshd, against rsync -a --delete -e ssh to the same server: first
#              copy, no-change run, 1% changed and 1% removed, each as a ratio with its goal
#              (<= 1.5, <= 1.0, <= 1.0); the runner over sshfs beside them for reference.
#   heaptrack  the rerun of (b) under heaptrack: heap bytes per entry and the top allocation
#              sites (--top, default 8).
#   verify     quillfen-run --verify against rsync -a -c -n (both read every file of both
#              trees) on a tree of N files whose copy is sound, and on the --big-count large
#              files; goal: the runner takes at most half rsync's time. Untimed afterwards: a
#              byte flipped in a copy (size and time kept) must make the runner exit 1.
#   versions   the 1%-changed synchronising rerun of (c) without and with --keep-versions,
#              taking turns in one run: the cost of keeping the old versions.
#   all        goals, scaling, share, sftp, heaptrack, verify and versions one after the
#              other.
# --threads 1,4,8 times the runner once for each thread count (nThreads in the settings file
# the script writes), side by side with the peers in the same run; without it the runner uses
# its default. heaptrack uses the first count.
# Each time is the median of --repeat runs (default 5; the tools take turns) with a warm page
# cache; a ratio below 1 means quillfen-run was faster. Peak memory is the highest maximum
# resident set size of the repetitions.
set -euo pipefail

script_dir=$(cd "$(dirname "$0")" && pwd)
runner="${QUILLFEN_RUN:-$script_dir/../build/src/app/quillfen-run}"
parent="${TMPDIR:-/tmp}"
mode=goals
files=100000
folders=
big_mib=1024
big_count=4
repeat=5
sizes=10000,100000,400000
top=8
keep=0
threads=

while [ $# -gt 0 ]; do
    case "$1" in
    --mode) mode=$2; shift 2 ;;
    --run) runner=$2; shift 2 ;;
    --dir) parent=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --folders) folders=$2; shift 2 ;;
    --big-mib) big_mib=$2; shift 2 ;;
    --big-count) big_count=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --top) top=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --threads) threads=$2; shift 2 ;;
    -h | --help) sed -n '2,47p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ -n "$folders" ] || folders=$((files / 10 > 0 ? files / 10 : 1))
case "$mode" in
goals | scaling | share | sftp | heaptrack | verify | versions | all) ;;
*) echo "unknown mode: $mode" >&2; exit 2 ;;
esac
for n in ${sizes//,/ } ${threads//,/ }; do
    case "$n" in
    '' | *[!0-9]*) echo "not a number in --sizes or --threads: $n" >&2; exit 2 ;;
    esac
done

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "missing: $tool (scripts/setup installs it)" >&2
            exit 2
        fi
    done
}
need rsync cp python3 /usr/bin/time
case "$mode" in share | sftp | all) need /usr/sbin/sshd ssh-keygen ssh sshfs fusermount timeout ;; esac
case "$mode" in heaptrack | all) need heaptrack heaptrack_print ;; esac
if [ ! -x "$runner" ]; then
    echo "quillfen-run not found at $runner (use --run PATH or QUILLFEN_RUN)" >&2
    exit 2
fi
runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")

work=$(mktemp -d "$parent/quillfen-bench.XXXXXX")
# Absolute: the server sees the same paths, and sftp:// URLs hold them.
work=$(cd "$work" && pwd)
# The runner's log files (one a run) stay with the benchmark, not among the user's.
export XDG_STATE_HOME="$work/state"
sshd_pid=
# Set when a mode could not measure what it is for (the script then ends with 1).
sftp_failed=0
mnt="$work/mnt"
# Also true for a mount whose sshfs has died (Ctrl-C reaches it too), which mountpoint misses.
is_mounted() { mountpoint -q "$mnt" 2>/dev/null || grep -qs " $mnt fuse" /proc/mounts; }
cleanup() {
    # The share goes first: removing the work folder through a live mount would walk sshfs.
    if is_mounted; then
        fusermount -u "$mnt" 2>/dev/null || fusermount -uz "$mnt" 2>/dev/null ||
            umount -l "$mnt" 2>/dev/null || true
    fi
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    if [ "$keep" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "kept: $work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The runners: one per thread count of --threads (or one with the runner's default), each
# with a settings file of its own.
q_label=()
q_threads=()
if [ -z "$threads" ]; then
    q_label=(runner)
    q_threads=('')
else
    for n in ${threads//,/ }; do
        q_label+=("runner t=$n")
        q_threads+=("$n")
    done
fi
nq=${#q_label[@]}
settings_of() { echo "$work/Quillfen-$1.ini"; }
# The command of runner $1, as a shell text for interleaved.
run_q() { echo '"$runner" --settings "$(settings_of '"$1"')" --quiet --yes bench'; }
# The same, comparing contents instead of backing up.
run_qv() { echo '"$runner" --settings "$(settings_of '"$1"')" --quiet --verify bench'; }
# Peers get these arrays appended to the runners' in each case.
q_cmds() {
    local i
    for ((i = 0; i < nq; i++)); do
        cmd+=("$(run_q "$i")")
    done
}
# $1 the preparation of every runner; $2 what checks its result (after the first repetition).
q_preps() {
    local i
    for ((i = 0; i < nq; i++)); do
        prep+=("$1")
        check+=("${2:-:}")
    done
}

# The runners' settings: one condition, no sync question.
write_settings() {
    # $1 source, $2 destination, $3 bSync
    local i
    for ((i = 0; i < nq; i++)); do
        write_settings_file "$(settings_of "$i")" "$1" "$2" "$3" "${q_threads[i]}"
    done
}
write_settings_file() {
    # $1 file, $2 source, $3 destination, $4 bSync, $5 nThreads (empty: the runner's default)
    {
        echo "[Option]"
        echo "bTrushSync=0"
        echo "bTrushRenew=0"
        echo "bSyncWarn=0"
        [ -z "$5" ] || echo "nThreads=$5"
        cat <<EOF
[Data]
nData=1
[Data000]
strName=bench
tmLast=0
strFrom=$2
strTo=$3
strTarget=
strExclude=
bSync=$4
bSubFolder=1
nGroup=0
EOF
    } >"$1"
}

# Runs a command once; prints "wall_ms peak_kib cpu_ms" (cpu = user + sys). The destination
# is prepared by the caller.
measure() {
    local out="$work/time.out"
    sync
    local start end
    start=$(date +%s%N)
    local rc=0
    /usr/bin/time -f '%M %U %S' -o "$out" "$@" >/dev/null 2>"$work/cmd.err" || rc=$?
    if [ "$rc" -ne 0 ]; then
        # quillfen-run exits 1 when some file failed; anything else is a broken benchmark.
        echo "command failed ($rc): $*" >&2
        cat "$work/cmd.err" >&2
        exit 1
    fi
    end=$(date +%s%N)
    tail -1 "$out" | awk -v ms=$(((end - start) / 1000000)) \
        '{ printf "%d %d %d\n", ms, $1, ($2 + $3) * 1000 + 0.5 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs the tools of one case in turn, repetition after repetition, so that a slow moment of
# the machine hits them alike. prep[i], cmd[i] and check[i] are shell texts (check, optional,
# runs untimed after the first repetition, so that every runner's result is compared and not
# only the last one's); after the call, ms[i] is the median wall time of tool i, cpu[i] its
# median CPU time and kib[i] its highest peak.
interleaved() {
    local n=${#cmd[@]} r i t m c
    local -a all=() allc=()
    ms=()
    cpu=()
    kib=()
    for ((i = 0; i < n; i++)); do
        all[i]=""
        allc[i]=""
        kib[i]=0
    done
    for ((r = 0; r < repeat; r++)); do
        for ((i = 0; i < n; i++)); do
            eval "${prep[i]}"
            read -r t m c < <(eval "measure ${cmd[i]}") || true
            # measure runs in a subshell: its exit does not end the script by itself.
            [ -n "$c" ] || exit 1
            if [ "$r" -eq 0 ] && [ -n "${check[i]:-}" ]; then
                eval "${check[i]}"
            fi
            all[i]+="$t "
            allc[i]+="$c "
            [ "$m" -gt "${kib[i]}" ] && kib[i]=$m
        done
    done
    for ((i = 0; i < n; i++)); do
        # shellcheck disable=SC2086
        ms[i]=$(printf '%s\n' ${all[i]} | median)
        # shellcheck disable=SC2086
        cpu[i]=$(printf '%s\n' ${allc[i]} | median)
    done
}

same_tree() {
    if ! diff -rq --no-dereference "$1" "$2" >/dev/null; then
        echo "trees differ: $1 $2" >&2
        diff -rq --no-dereference "$1" "$2" | head >&2
        exit 1
    fi
}

# Everything below the root that a scan holds: files and folders.
entries_of() { find "$1" -mindepth 1 | wc -l; }

build_tree() {
    # $1 root, $2 files, $3 folders
    echo "building $2 files in $3 folders under $1 ..."
    python3 - "$1" "$2" "$3" <<'EOF'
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
}

# Changes 1% of the files (appended to, 5 s newer) and removes another 1%.
change_tree() {
    # $1 root, $2 files
    python3 - "$1" "$2" <<'EOF'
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
    os.utime(p, ns=(st.st_atime_ns, (st.st_mtime_ns // 10**9 + 5) * 10**9))
for p in paths[step:2 * step]:
    os.remove(p)
EOF
}

# SFTP carries whole seconds only: a source with nanoseconds would look changed to rsync on
# every run, so the share mode's trees get whole-second times.
whole_seconds() {
    python3 - "$1" <<'EOF'
import os, sys
for d, dirs, names in os.walk(sys.argv[1], topdown=False):
    for p in [os.path.join(d, n) for n in names + dirs] + [d]:
        st = os.lstat(p)
        os.utime(p, ns=(st.st_atime_ns // 10**9 * 10**9, st.st_mtime_ns // 10**9 * 10**9),
                 follow_symlinks=False)
EOF
}

secs() { awk -v v="$1" 'BEGIN { if (v == "") print "-"; else printf "%.2f", v / 1000 }'; }
mib() { awk -v v="$1" 'BEGIN { if (v == "") print "-"; else printf "%.1f", v / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# Bytes per entry of a peak (KiB) above a baseline (KiB).
per_entry() { awk -v p="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (p - b) * 1024 / n }'; }
# "pass" when value <= goal, else "miss" and by how much.
mark() {
    awk -v v="$1" -v g="$2" 'BEGIN {
        if (v == "-" || v == "") print "-";
        else if (v + 0 <= g + 0) print "pass";
        else printf "miss (%.1fx the goal)\n", v / g }'
}

# Peak memory of each runner and of rsync on an (all but) empty source and destination: what
# the program costs before it holds any entry, so that the per-entry figures are comparable.
base_q=()
base_r=
# A source without any file is an error for the runner, so the "empty" tree holds one file.
make_empty() {
    mkdir -p "$work/empty-src"
    echo x >"$work/empty-src/one"
    rm -rf "$work/empty-dst" "$work/empty-r"
    cp -a "$work/empty-src" "$work/empty-dst"
    cp -a "$work/empty-src" "$work/empty-r"
}
measure_baselines() {
    [ -n "$base_r" ] && return
    make_empty
    write_settings "$work/empty-src" "$work/empty-dst" 1
    prep=() cmd=() check=()
    q_preps ':'
    q_cmds
    prep+=(':')
    cmd+=('rsync -a --delete "$work/empty-src/" "$work/empty-r/"')
    local keep_repeat=$repeat i text=
    repeat=3
    interleaved
    repeat=$keep_repeat
    for ((i = 0; i < nq; i++)); do
        base_q[i]=${kib[i]}
        text+="${q_label[i]} $(mib "${kib[i]}") MiB, "
    done
    base_r=${kib[nq]}
    echo "baseline on an empty tree: ${text}rsync $(mib "$base_r") MiB"
}
base_text() {
    local i text=
    for ((i = 0; i < nq; i++)); do
        text+="${q_label[i]} $(mib "${base_q[i]}") MiB; "
    done
    echo "${text}rsync $(mib "$base_r") MiB"
}

# The no-change rerun at n files (a tenth as many folders), every runner and rsync, measured
# once per size and run and kept for both goals and scaling: sc_ms[i,n], sc_kib[i,n] for the
# runners (i < nq) and rsync (i = nq), sc_held[n] the entries of both trees.
declare -A sc_ms=() sc_kib=() sc_held=()
scale_point() {
    local n=$1 src="$work/scale-src" i
    [ -n "${sc_held[$n]:-}" ] && return
    measure_baselines
    build_tree "$src" "$n" $((n / 10 > 0 ? n / 10 : 1))
    cp -a "$src" "$work/dq"
    cp -a "$src" "$work/dr"
    sc_held[$n]=$(($(entries_of "$src") * 2))
    echo "no-change rerun of $n files"
    write_settings "$src" "$work/dq" 1
    prep=() cmd=() check=()
    q_preps ':' 'same_tree "$work/scale-src" "$work/dq"'
    q_cmds
    prep+=(':')
    cmd+=('rsync -a --delete "$work/scale-src/" "$work/dr/"')
    interleaved
    for ((i = 0; i <= nq; i++)); do
        sc_ms[$i,$n]=${ms[i]}
        sc_kib[$i,$n]=${kib[i]}
    done
    rm -rf "$src" "$work/dq" "$work/dr"
}
# Bytes per held entry above its baseline of tool i (rsync: nq) at n files.
scale_per_entry() {
    local b=$base_r
    [ "$1" -lt "$nq" ] && b=${base_q[$1]}
    per_entry "${sc_kib[$1,$2]}" "$b" "${sc_held[$2]}"
}
# shellcheck disable=SC2086
size_list() { printf '%s\n' ${sizes//,/ } | sort -n | uniq; }

# ---------------------------------------------------------------------------------------------
goals_mode() {
    local src="$work/src" i
    build_tree "$src" "$files" "$folders"
    measure_baselines
    local -a fig=() goal=()
    local -a qa=() qb=() qc=() qd=() qd_cpu=() qb_mem=()
    row() { fig+=("$(printf '%-34s %-12s %9s %9s %9s %9s %9s %9s' "$@")"); }

    echo "(a) first full copy"
    write_settings "$src" "$work/dq" 0
    prep=() cmd=() check=()
    q_preps 'rm -rf "$work/dq"' 'same_tree "$work/src" "$work/dq"'
    q_cmds
    prep+=('rm -rf "$work/dc"' 'rm -rf "$work/dr"')
    cmd+=('cp -a "$work/src" "$work/dc"' 'rsync -a "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    local ca=${ms[nq]}
    for ((i = 0; i < nq; i++)); do
        qa[i]=${ms[i]}
        row "(a) full copy, $files files" "${q_label[i]}" "$(secs "${ms[i]}")" \
            "$(secs "${ms[nq]}")" "$(secs "${ms[nq + 1]}")" "$(secs "${cpu[i]}")" \
            "$(secs "${cpu[nq]}")" "$(mib "${kib[i]}")"
    done

    echo "(b) rerun, nothing changed"
    write_settings "$src" "$work/dq" 1
    prep=() cmd=() check=()
    q_preps ':' 'same_tree "$work/src" "$work/dq"'
    q_cmds
    prep+=(':')
    cmd+=('rsync -a --delete "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    local rb=${ms[nq]} rb_mem=${kib[nq]}
    local held=$(($(entries_of "$src") + $(entries_of "$work/dq")))
    for ((i = 0; i < nq; i++)); do
        qb[i]=${ms[i]}
        qb_mem[i]=${kib[i]}
        row "(b) rerun, nothing changed" "${q_label[i]}" "$(secs "${ms[i]}")" "" \
            "$(secs "${ms[nq]}")" "$(secs "${cpu[i]}")" "" "$(mib "${kib[i]}")"
    done

    echo "(c) rerun, 1% changed and 1% removed, with sync"
    rm -rf "$work/dc"
    mv "$work/dq" "$work/base"
    change_tree "$src" "$files"
    prep=() cmd=() check=()
    q_preps 'rm -rf "$work/dq"; cp -a "$work/base" "$work/dq"' 'same_tree "$work/src" "$work/dq"'
    q_cmds
    prep+=('rm -rf "$work/dr"; cp -a "$work/base" "$work/dr"')
    cmd+=('rsync -a --delete "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    same_tree "$src" "$work/dr"
    local rc=${ms[nq]}
    for ((i = 0; i < nq; i++)); do
        qc[i]=${ms[i]}
        row "(c) 1% changed, 1% removed, sync" "${q_label[i]}" "$(secs "${ms[i]}")" "" \
            "$(secs "${ms[nq]}")" "$(secs "${cpu[i]}")" "" "$(mib "${kib[i]}")"
    done
    rm -rf "$work/base" "$work/dq" "$work/dr" "$src"

    echo "(d) $big_count large files, $big_mib MiB in total"
    mkdir -p "$work/big"
    python3 - "$work/big" "$big_count" "$big_mib" <<'PYEOF'
import os, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chunk = os.urandom(1 << 20)
for i in range(count):
    with open(os.path.join(root, "large%d.bin" % i), "wb") as f:
        for j in range(mib // count):
            f.write(chunk[j % 7:] + chunk[:j % 7])
PYEOF
    write_settings "$work/big" "$work/dq" 0
    prep=() cmd=() check=()
    q_preps 'rm -rf "$work/dq"' 'same_tree "$work/big" "$work/dq"'
    q_cmds
    prep+=('rm -rf "$work/dc"' 'rm -rf "$work/dr"')
    cmd+=('cp -a "$work/big" "$work/dc"' 'rsync -a "$work/big/" "$work/dr/"')
    interleaved
    same_tree "$work/big" "$work/dq"
    local cd_=${ms[nq]} cd_cpu=${cpu[nq]}
    for ((i = 0; i < nq; i++)); do
        qd[i]=${ms[i]}
        qd_cpu[i]=${cpu[i]}
        row "(d) $big_count files, $big_mib MiB" "${q_label[i]}" "$(secs "${ms[i]}")" \
            "$(secs "${ms[nq]}")" "$(secs "${ms[nq + 1]}")" "$(secs "${cpu[i]}")" \
            "$(secs "${cpu[nq]}")" "$(mib "${kib[i]}")"
    done
    rm -rf "$work/big" "$work/dq" "$work/dc" "$work/dr"

    # (e): bytes per entry at the smallest and the largest of --sizes.
    local small large
    small=$(size_list | head -1)
    large=$(size_list | tail -1)
    if [ "$small" != "$large" ]; then
        echo "(e) bytes per entry at $small and $large files"
        scale_point "$small"
        scale_point "$large"
    fi

    local r m t
    goal_row() { goal+=("$(printf '%-44s %-12s %9s %9s %-22s %9s  %s' "$@")"); }
    for ((i = 0; i < nq; i++)); do
        r=$(ratio "${qb[i]}" "$rb")
        goal_row "(b) no-change rerun / rsync -a --delete" "${q_label[i]}" "$(secs "${qb[i]}")" \
            "$(secs "$rb")" "ratio $r" "<= 0.25" "$(mark "$r" 0.25)"
    done
    for ((i = 0; i < nq; i++)); do
        r=$(ratio "${qc[i]}" "$rc")
        goal_row "(c) 1% sync rerun / rsync -a --delete" "${q_label[i]}" "$(secs "${qc[i]}")" \
            "$(secs "$rc")" "ratio $r" "<= 0.30" "$(mark "$r" 0.30)"
    done
    for ((i = 0; i < nq; i++)); do
        r=$(ratio "${qa[i]}" "$ca")
        goal_row "(a) first full copy / cp -a" "${q_label[i]}" "$(secs "${qa[i]}")" \
            "$(secs "$ca")" "ratio $r" "<= 0.60" "$(mark "$r" 0.60)"
    done
    for ((i = 0; i < nq; i++)); do
        r=$(ratio "${qd_cpu[i]}" "$cd_cpu")
        goal_row "(d) large files, CPU user+sys / cp -a" "${q_label[i]}" \
            "$(secs "${qd_cpu[i]}")" "$(secs "$cd_cpu")" "ratio $r" "<= 1.10" "$(mark "$r" 1.10)"
    done
    for ((i = 0; i < nq; i++)); do
        goal_row "(d) large files, wall / cp -a" "${q_label[i]}" "$(secs "${qd[i]}")" \
            "$(secs "$cd_")" "ratio $(ratio "${qd[i]}" "$cd_")" "" "shown, not judged"
    done
    for ((i = 0; i < nq; i++)); do
        m=$(mib "${qb_mem[i]}")
        goal_row "(b) peak memory, MiB" "${q_label[i]}" "$m" "$(mib "$rb_mem")" "" "<= 25" \
            "$(mark "$m" 25)"
    done
    for ((i = 0; i < nq; i++)); do
        m=$(per_entry "${qb_mem[i]}" "${base_q[i]}" "$held")
        goal_row "(b) bytes per held entry above baseline" "${q_label[i]}" "$m" \
            "$(per_entry "$rb_mem" "$base_r" "$held")" "$held entries" "<= 90" "$(mark "$m" 90)"
    done
    if [ "$small" != "$large" ]; then
        for ((i = 0; i < nq; i++)); do
            local ps pl
            ps=$(scale_per_entry "$i" "$small")
            pl=$(scale_per_entry "$i" "$large")
            t=$(ratio "$pl" "$ps")
            goal_row "(e) bytes/entry, $large / $small files" "${q_label[i]}" "$pl" "$ps" \
                "growth $t" "<= 1.15" "$(mark "$t" 1.15)"
        done
    fi

    echo
    echo "figures: median of $repeat runs, warm cache (the tools take turns)"
    printf '%-34s %-12s %9s %9s %9s %9s %9s %9s\n' "case" "tool" "runner s" "cp -a s" \
        "rsync s" "run cpu" "cp cpu" "peak MiB"
    printf '%s\n' "${fig[@]}"
    echo
    echo "goals: each runner against the peer of the same run; baseline = peak on an empty" \
        "tree ($(base_text))"
    printf '%-44s %-12s %9s %9s %-22s %9s  %s\n' "goal" "tool" "runner" "peer" "" "goal" \
        "result"
    printf '%s\n' "${goal[@]}"
    if [ "$small" != "$large" ]; then
        echo "(e) compares the runner's bytes per entry (no-change rerun) at $large files" \
            "(runner column) with those at $small files (peer column); flat means <= 1.15"
    fi
}

# ---------------------------------------------------------------------------------------------
scaling_mode() {
    measure_baselines
    local n i
    local -a sizes_sorted
    mapfile -t sizes_sorted < <(size_list)
    for n in "${sizes_sorted[@]}"; do
        scale_point "$n"
    done
    echo
    echo "scaling: no-change rerun, synchronising; median of $repeat; bytes per held entry" \
        "above the empty-tree baseline ($(base_text)); ratio = the tool's time / rsync's"
    printf '%9s %9s %-12s %9s %9s %9s %7s\n' "files" "entries" "tool" "s" "peak MiB" \
        "B/entry" "ratio"
    for n in "${sizes_sorted[@]}"; do
        for ((i = 0; i <= nq; i++)); do
            local label=rsync
            [ "$i" -lt "$nq" ] && label=${q_label[i]}
            printf '%9s %9s %-12s %9s %9s %9s %7s\n' "$n" "${sc_held[$n]}" "$label" \
                "$(secs "${sc_ms[$i,$n]}")" "$(mib "${sc_kib[$i,$n]}")" \
                "$(scale_per_entry "$i" "$n")" "$(ratio "${sc_ms[$i,$n]}" "${sc_ms[$nq,$n]}")"
        done
    done
    if [ "${#sizes_sorted[@]}" -ge 2 ]; then
        local growth small=${sizes_sorted[0]} large=${sizes_sorted[-1]}
        for ((i = 0; i < nq; i++)); do
            growth=$(ratio "$(scale_per_entry "$i" "$large")" "$(scale_per_entry "$i" "$small")")
            echo "${q_label[i]}: bytes per entry, $large / $small files: $growth" \
                "(goal: flat, <= 1.15) $(mark "$growth" 1.15)"
        done
    fi
}

# ---------------------------------------------------------------------------------------------
share_port=
share_user=
# The client side of the share and sftp modes: a HOME of the run's own whose ~/.ssh/config
# names the server, as a user's would, with its host key in known_hosts, checked strictly.
ssh_alias=quillfen-bench
ssh_home="$work/home"
ssh_config="$ssh_home/.ssh/config"
# Once a run: the share and sftp modes use the same server.
start_sshd() {
    [ -z "$sshd_pid" ] || return 0
    local d="$work/ssh"
    mkdir -p "$d" "$work/share" "$mnt" "$ssh_home/.ssh"
    chmod 700 "$d" "$ssh_home/.ssh"
    ssh-keygen -q -t ed25519 -N '' -f "$d/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$ssh_home/.ssh/id_ed25519"
    cp "$ssh_home/.ssh/id_ed25519.pub" "$d/authorized_keys"
    chmod 600 "$d/authorized_keys"
    share_user=$(id -un)
    share_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$d/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $share_port
HostKey $d/host_key
PidFile $d/sshd.pid
AuthorizedKeysFile $d/authorized_keys
AllowUsers $share_user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
    echo "[127.0.0.1]:$share_port $(cut -d' ' -f1,2 "$d/host_key.pub")" \
        >"$ssh_home/.ssh/known_hosts"
    cat >"$ssh_config" <<EOF
Host $ssh_alias
    HostName 127.0.0.1
    Port $share_port
    User $share_user
    IdentityFile $ssh_home/.ssh/id_ed25519
    IdentitiesOnly yes
    UserKnownHostsFile $ssh_home/.ssh/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    BatchMode yes
    LogLevel ERROR
EOF
    chmod 600 "$ssh_config" "$ssh_home/.ssh/known_hosts"
    # sshd wants its privilege separation folder; the package makes it at boot only.
    [ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd
    /usr/sbin/sshd -D -e -f "$d/sshd_config" 2>"$d/sshd.log" &
    sshd_pid=$!
    local i
    for ((i = 0; i < 50; i++)); do
        if ssh_cmd true 2>/dev/null; then
            return
        fi
        sleep 0.1
    done
    echo "sshd did not start:" >&2
    cat "$d/sshd.log" >&2
    ssh_cmd true >&2 || true
    exit 1
}
# ssh reads the user's config from the home of the password database, not $HOME: -F names it.
ssh_cmd() { ssh -F "$ssh_config" "$ssh_alias" "$@"; }
# Mounted afresh before every timed command, so that no tool finds sshfs's caches warm.
remount() {
    if is_mounted; then
        fusermount -u "$mnt"
    fi
    sshfs -F "$ssh_config" "$ssh_alias:$work/share" "$mnt"
}
unmount() {
    if is_mounted; then
        fusermount -u "$mnt"
    fi
}

share_mode() {
    local src="$work/src"
    build_tree "$src" "$files" "$folders"
    whole_seconds "$src"
    start_sshd
    echo "sshd on 127.0.0.1:$share_port, sshfs at $mnt"
    cp -a "$src" "$work/share/q"
    cp -a "$src" "$work/share/r"
    local -a out=()
    local i
    share_rows() {
        for ((i = 0; i < nq; i++)); do
            out+=("$(printf '%-34s %-12s %9s %9s %7s %9s %9s' "$1" "${q_label[i]}" \
                "$(secs "${ms[i]}")" "$(secs "${ms[nq]}")" "$(ratio "${ms[i]}" "${ms[nq]}")" \
                "$(secs "${cpu[i]}")" "$(mib "${kib[i]}")")")
        done
    }

    echo "share (b) rerun, nothing changed"
    write_settings "$src" "$mnt/q" 1
    prep=() cmd=() check=()
    q_preps 'remount' 'same_tree "$work/src" "$work/share/q"'
    q_cmds
    prep+=('remount')
    cmd+=('rsync -a --delete "$work/src/" "$mnt/r/"')
    interleaved
    unmount
    same_tree "$src" "$work/share/q"
    same_tree "$src" "$work/share/r"
    share_rows "(b) rerun, nothing changed"

    echo "share (c) rerun, 1% changed and 1% removed, with sync"
    mv "$work/share/q" "$work/base"
    rm -rf "$work/share/r"
    change_tree "$src" "$files"
    prep=() cmd=() check=()
    q_preps 'unmount; rm -rf "$work/share/q"; cp -a "$work/base" "$work/share/q"; remount' \
        'same_tree "$work/src" "$work/share/q"'
    q_cmds
    prep+=('unmount; rm -rf "$work/share/r"; cp -a "$work/base" "$work/share/r"; remount')
    cmd+=('rsync -a --delete "$work/src/" "$mnt/r/"')
    interleaved
    unmount
    same_tree "$src" "$work/share/q"
    same_tree "$src" "$work/share/r"
    share_rows "(c) 1% changed, 1% removed, sync"
    rm -rf "$work/base" "$work/share" "$src"

    echo
    echo "share: destination on sshfs (127.0.0.1), $files files; median of $repeat;" \
        "mounted afresh before each command; peer rsync -a --delete on the same mount"
    printf '%-34s %-12s %9s %9s %7s %9s %9s\n' "case" "tool" "runner s" "rsync s" "ratio" \
        "run cpu" "peak MiB"
    printf '%s\n' "${out[@]}"
}

# ---------------------------------------------------------------------------------------------
# Whether the files of $2 carry the times of $1's (whole seconds here): contents alone would
# not show a copy whose times are lost, which every later run would copy again.
same_times() {
    local differ
    differ=$(rsync -rlt -n -i --delete "$1/" "$2/" | grep -v '^\.d' || true)
    if [ -n "$differ" ]; then
        echo "times or names differ: $1 $2" >&2
        echo "$differ" | head >&2
        exit 1
    fi
}

# The runner's first copy to $1 (a URL), untimed: "" when it works, else why not. A runner
# without SFTP refuses the URL (or would take it for a local path, hence the folder of its
# own); one that hangs is stopped.
sftp_probe() {
    local rc=0 said="$work/sftp-probe.txt"
    mkdir -p "$work/probe-cwd"
    (cd "$work/probe-cwd" && HOME="$ssh_home" timeout 300 \
        "$runner" --settings "$(settings_of 0)" --quiet --yes bench) >"$said" 2>&1 || rc=$?
    if [ "$rc" -eq 124 ]; then
        echo "the runner did not end within 300 s"
    elif [ "$rc" -ne 0 ]; then
        echo "exit $rc: $(tr '\n' ' ' <"$said" | cut -c1-400)"
    elif [ -n "$(find "$work/probe-cwd" -mindepth 1 -print -quit)" ]; then
        echo "exit 0, but it wrote into its working folder instead of the server"
    elif ! diff -rq --no-dereference "$work/src" "$work/share/q" >/dev/null 2>&1; then
        echo "exit 0, but the server's copy differs from the source"
    fi
}

sftp_mode() {
    local src="$work/src" srv="$work/share" i r
    build_tree "$src" "$files" "$folders"
    whole_seconds "$src"
    start_sshd
    mkdir -p "$srv"
    local url="sftp://$ssh_alias$srv/q"
    local sshfs_ini="$work/Quillfen-sshfs.ini"
    echo "sshd on 127.0.0.1:$share_port; runner to $url, rsync -e ssh to $ssh_alias:$srv/r," \
        "runner over sshfs to $mnt/s (reference)"
    write_settings "$src" "$url" 0
    local refused
    refused=$(sftp_probe)
    if [ -n "$refused" ]; then
        echo "quillfen-run does not take the destination $url: $refused" >&2
        echo "measuring rsync and the runner over sshfs only" >&2
        sftp_failed=1
    fi
    local rsync_e="rsync -a --delete -e \"ssh -F '\$ssh_config'\""
    local -a out=() goal=()
    # One case: $1 its name, $2 its goal, $3 bSync, $4 the preparation of a destination
    # folder (@ stands for q, r or s). The runners to the URL, rsync, the runner over sshfs.
    sftp_case() {
        local name=$1 limit=$2 prep_of=$4 n=0
        write_settings "$src" "$url" "$3"
        write_settings_file "$sshfs_ini" "$src" "$mnt/s" "$3" "${q_threads[0]}"
        prep=() cmd=() check=()
        if [ -z "$refused" ]; then
            for ((i = 0; i < nq; i++)); do
                prep+=("${prep_of//@/q}")
                cmd+=("env HOME=\"\$ssh_home\" $(run_q "$i")")
                check+=('same_tree "$work/src" "$work/share/q"; same_times "$work/src" "$work/share/q"')
            done
            n=$nq
        fi
        prep+=("${prep_of//@/r}")
        cmd+=("$rsync_e \"\$work/src/\" \"\$ssh_alias:\$work/share/r/\"")
        check+=('same_tree "$work/src" "$work/share/r"; same_times "$work/src" "$work/share/r"')
        prep+=("unmount; ${prep_of//@/s}; remount")
        cmd+=('"$runner" --settings "$work/Quillfen-sshfs.ini" --quiet --yes bench')
        check+=('same_tree "$work/src" "$work/share/s"')
        interleaved
        unmount
        same_tree "$src" "$srv/r"
        same_tree "$src" "$srv/s"
        local peer=${ms[n]} ref=${ms[n + 1]}
        if [ -n "$refused" ]; then
            out+=("$(printf '%-34s %-12s %9s %9s %7s %9s %9s' "$name" "${q_label[0]}" "-" \
                "$(secs "$peer")" "-" "-" "$(secs "$ref")")")
            goal+=("$(printf '%-34s %-12s %7s %7s  %s' "$name" "${q_label[0]}" "-" "<= $limit" \
                "not measured: the runner did not take the URL")")
            return
        fi
        same_tree "$src" "$srv/q"
        same_times "$src" "$srv/q"
        for ((i = 0; i < nq; i++)); do
            r=$(ratio "${ms[i]}" "$peer")
            out+=("$(printf '%-34s %-12s %9s %9s %7s %9s %9s' "$name" "${q_label[i]}" \
                "$(secs "${ms[i]}")" "$(secs "$peer")" "$r" "$(secs "${cpu[i]}")" \
                "$(secs "$ref")")")
            goal+=("$(printf '%-34s %-12s %7s %7s  %s' "$name" "${q_label[i]}" "$r" "<= $limit" \
                "$(mark "$r" "$limit")")")
        done
    }

    echo "sftp (a) first copy"
    sftp_case "(a) first copy" 1.5 0 'rm -rf "$work/share/@"'
    echo "sftp (b) rerun, nothing changed"
    sftp_case "(b) rerun, nothing changed" 1.0 1 ':'
    echo "sftp (c) rerun, 1% changed and 1% removed, with sync"
    rm -rf "$work/base"
    cp -a "$srv/r" "$work/base"
    change_tree "$src" "$files"
    sftp_case "(c) 1% changed, 1% removed, sync" 1.0 1 \
        'rm -rf "$work/share/@"; cp -a "$work/base" "$work/share/@"'
    rm -rf "$work/base" "$srv" "$src"

    echo
    echo "sftp: $files small files to an sshd on 127.0.0.1 (Host $ssh_alias of the run's" \
        "\$HOME/.ssh/config); median of $repeat (the tools take turns); peer rsync -a --delete -e ssh;" \
        "sshfs s: the runner (${q_label[0]}) over an sshfs mount of the same server, mounted afresh"
    printf '%-34s %-12s %9s %9s %7s %9s %9s\n' "case" "tool" "runner s" "rsync s" "ratio" \
        "run cpu" "sshfs s"
    printf '%s\n' "${out[@]}"
    echo
    printf '%-34s %-12s %7s %7s  %s\n' "goal: runner over sftp / rsync" "tool" "ratio" "goal" \
        "result"
    printf '%s\n' "${goal[@]}"
    if [ -n "$refused" ]; then
        echo "the runner did not take $url: $refused"
    fi
}

# ---------------------------------------------------------------------------------------------
# heaptrack_print's sizes (1000-based K, M, G) in bytes.
heap_bytes() {
    awk -v s="$1" 'BEGIN {
        u = substr(s, length(s)); v = substr(s, 1, length(s) - 1) + 0
        if (u == "K") v *= 1e3; else if (u == "M") v *= 1e6; else if (u == "G") v *= 1e9
        else if (u != "B") v = s + 0
        printf "%.0f", v }'
}
heaptrack_run() {
    # $1 output base; the rest is the command
    local ht=$1 data=
    shift
    heaptrack -o "$ht" "$@" >"$work/heaptrack.log" 2>&1 || {
        echo "heaptrack failed:" >&2
        cat "$work/heaptrack.log" >&2
        exit 1
    }
    for data in "$ht".zst "$ht".gz; do
        [ -e "$data" ] && break
    done
    heaptrack_print -f "$data" -p 1 -a 0 -T 0 -n "$top" -s 1 >"$ht.txt" 2>/dev/null
}
heap_peak() { awk -F': ' '/^peak heap memory consumption:/ { print $2 }' "$1"; }

heaptrack_mode() {
    local src="$work/src"
    build_tree "$src" "$files" "$folders"
    cp -a "$src" "$work/dq"
    local held=$(($(entries_of "$src") * 2))
    make_empty
    write_settings "$work/empty-src" "$work/empty-dst" 1
    eval "heaptrack_run \"\$work/ht-empty\" $(run_q 0)"
    write_settings "$src" "$work/dq" 1
    echo "no-change rerun of $files files under heaptrack (${q_label[0]})"
    eval "heaptrack_run \"\$work/ht-rerun\" $(run_q 0)"
    same_tree "$src" "$work/dq"
    local peak base
    peak=$(heap_bytes "$(heap_peak "$work/ht-rerun.txt")")
    base=$(heap_bytes "$(heap_peak "$work/ht-empty.txt")")
    echo
    echo "heaptrack: no-change rerun of $files files, $held entries held (both trees)"
    echo "peak heap $(awk -v b="$peak" 'BEGIN { printf "%.1f", b / 1048576 }') MiB," \
        "empty tree $(awk -v b="$base" 'BEGIN { printf "%.1f", b / 1048576 }') MiB:" \
        "$(awk -v p="$peak" -v b="$base" -v n="$held" 'BEGIN { printf "%.0f", (p - b) / n }')" \
        "bytes per entry above it;" \
        "$(awk -F': ' '/^peak RSS/ { print "peak RSS " $2 " (with heaptrack)" }' "$work/ht-rerun.txt")"
    # Each peak consumer: its size, calls, and the first two functions of its backtrace that
    # are the program's own (library frames such as make_unique or the allocator skipped).
    printf '%10s %6s %10s %7s  %s\n' "peak" "B/ent" "calls" "B/call" "site <- caller"
    awk -v n="$held" '
        function bytes(s,   u, v) {
            u = substr(s, length(s)); v = substr(s, 1, length(s) - 1) + 0
            if (u == "K") v *= 1e3; else if (u == "M") v *= 1e6; else if (u == "G") v *= 1e9
            return v
        }
        function add(f) { sub(/\(.*/, "", f); fr[nf] = f; at[nf] = ""; nf++ }
        function library(f) {
            return f ~ /^([a-z_]+ )?(std::|__gnu|operator new|__libc|_int_|0x)/ ||
                f ~ /^(malloc|realloc|calloc)$/
        }
        function flush(   i, site, caller, text) {
            site = -1; caller = -1
            for (i = 0; i < nf; i++) {
                if (library(fr[i])) continue
                if (site < 0) site = i
                else if (fr[i] != fr[site]) { caller = i; break }
            }
            if (site < 0) site = 0
            text = fr[site] at[site]
            if (caller >= 0) text = text " <- " fr[caller]
            printf "%9.2fM %6.1f %10d %7.0f  %s\n", size / 1e6, size / n, calls,
                (calls > 0 ? size / calls : 0), text
            nf = 0; state = 0
        }
        /^[0-9.]+[BKMG] peak memory consumed over [0-9]+ calls from$/ {
            if (state) flush()
            size = bytes($1); calls = $6; state = 1; nf = 0; next
        }
        /^total runtime/ { if (state) flush(); next }
        state == 1 && /^[^ ]/ && !/consumed over/ { add($0); next }
        state == 1 && /^  at / && nf > 0 {
            f = $2; sub(/.*\//, "", f); at[nf - 1] = " (" f ")"; next
        }
        state == 1 && /consumed over .* from:$/ { state = 2; next }
        state == 2 && /^    [^ ]/ { f = $0; sub(/^ +/, "", f); add(f); next }
        state == 2 && /^  and / { state = 3; next }
        END { if (state) flush() }
' "$work/ht-rerun.txt"
    rm -rf "$src" "$work/dq"
}

# ---------------------------------------------------------------------------------------------
# Flips one byte in the middle of file $1, keeping its size and times.
flip_byte() {
    python3 - "$1" <<'EOF'
import os, sys
p = sys.argv[1]
st = os.stat(p)
with open(p, "r+b") as f:
    f.seek(st.st_size // 2)
    b = f.read(1)
    f.seek(st.st_size // 2)
    f.write(bytes([b[0] ^ 1]))
os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
EOF
}

# One verify case: source $1 and its sound copy $2, named $3; appends to vfig and vgoal.
verify_case() {
    local from=$1 to=$2 what=$3 i r
    write_settings "$from" "$to" 0
    prep=() cmd=() check=()
    q_preps ':'
    for ((i = 0; i < nq; i++)); do
        cmd+=("$(run_qv "$i")")
    done
    prep+=(':')
    cmd+=('rsync -a -c -n "'"$from"'/" "'"$to"'/"')
    interleaved
    for ((i = 0; i < nq; i++)); do
        r=$(ratio "${ms[i]}" "${ms[nq]}")
        vfig+=("$(printf '%-26s %-12s %9s %9s %9s %9s %9s' "$what" "${q_label[i]}" \
            "$(secs "${ms[i]}")" "$(secs "${ms[nq]}")" "$(secs "${cpu[i]}")" \
            "$(secs "${cpu[nq]}")" "$(mib "${kib[i]}")")")
        vgoal+=("$(printf '%-44s %-12s %9s %9s %-12s %9s  %s' "$what: --verify / rsync -c" \
            "${q_label[i]}" "$(secs "${ms[i]}")" "$(secs "${ms[nq]}")" "ratio $r" "<= 0.50" \
            "$(mark "$r" 0.50)")")
    done
    # A fast verification that misses a difference would be worth nothing.
    local victim
    victim=$(find "$to" -type f -size +1k -print -quit)
    flip_byte "$victim"
    if "$runner" --settings "$(settings_of 0)" --quiet --verify bench 2>/dev/null; then
        echo "the runner missed a flipped byte in $victim" >&2
        exit 1
    fi
}

verify_mode() {
    local src="$work/src"
    local -a vfig=() vgoal=()
    build_tree "$src" "$files" "$folders"
    cp -a "$src" "$work/dq"
    echo "(v1) verify $files files, copy sound"
    verify_case "$src" "$work/dq" "(v1) $files files"
    rm -rf "$src" "$work/dq"

    echo "(v2) verify $big_count large files, $big_mib MiB in total"
    mkdir -p "$work/big"
    python3 - "$work/big" "$big_count" "$big_mib" <<'PYEOF'
import os, sys
root, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
chunk = os.urandom(1 << 20)
for i in range(count):
    with open(os.path.join(root, "large%d.bin" % i), "wb") as f:
        for j in range(mib // count):
            f.write(chunk[j % 7:] + chunk[:j % 7])
PYEOF
    cp -a "$work/big" "$work/dq"
    verify_case "$work/big" "$work/dq" "(v2) $big_count x $((big_mib / big_count)) MiB"
    rm -rf "$work/big" "$work/dq"

    echo
    echo "verify: median of $repeat runs, warm cache (the tools take turns)"
    printf '%-26s %-12s %9s %9s %9s %9s %9s\n' "case" "tool" "runner s" "rsync s" "run cpu" \
        "rsync cpu" "peak MiB"
    printf '%s\n' "${vfig[@]}"
    echo
    printf '%s\n' "${vgoal[@]}"
}

# The cost of keeping versions: the 1%-changed synchronising rerun of (c), without and with
# --keep-versions, the two taking turns in one run (first thread count of --threads).
versions_mode() {
    local src="$work/src"
    build_tree "$src" "$files" "$folders"
    write_settings "$src" "$work/dq" 1
    eval "$(run_q 0)" >/dev/null
    mv "$work/dq" "$work/base"
    change_tree "$src" "$files"
    echo "(k) rerun, 1% changed and 1% removed, with sync, without and with --keep-versions"
    prep=() cmd=() check=()
    local same='diff -rq --no-dereference -x .quillfen-versions "$work/src" "$work/dq" >/dev/null || { echo "trees differ" >&2; exit 1; }'
    prep+=('rm -rf "$work/dq"; cp -a "$work/base" "$work/dq"')
    cmd+=("$(run_q 0)")
    check+=("$same")
    prep+=('rm -rf "$work/dq"; cp -a "$work/base" "$work/dq"')
    cmd+=('"$runner" --settings "$(settings_of 0)" --quiet --yes --keep-versions bench')
    check+=("$same"'; [ -n "$(find "$work/dq/.quillfen-versions" -type f | head -1)" ] || { echo "no versions kept" >&2; exit 1; }')
    interleaved
    echo
    echo "versions: median of $repeat runs, warm cache (the two take turns)"
    printf '%-40s %9s %9s %9s\n' "case" "wall s" "cpu s" "peak MiB"
    printf '%-40s %9s %9s %9s\n' "(k) 1% changed, sync" "$(secs "${ms[0]}")" \
        "$(secs "${cpu[0]}")" "$(mib "${kib[0]}")"
    printf '%-40s %9s %9s %9s\n' "(k) 1% changed, sync, --keep-versions" "$(secs "${ms[1]}")" \
        "$(secs "${cpu[1]}")" "$(mib "${kib[1]}")"
    python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print("with / without: %.2f" % (b / a if a else 0))' \
        "${ms[0]}" "${ms[1]}"
}

case "$mode" in
goals) goals_mode ;;
versions) versions_mode ;;
scaling) scaling_mode ;;
share) share_mode ;;
sftp) sftp_mode ;;
heaptrack) heaptrack_mode ;;
verify) verify_mode ;;
all)
    goals_mode
    scaling_mode
    share_mode
    sftp_mode
    heaptrack_mode
    verify_mode
    versions_mode
    ;;
esac
[ "$sftp_failed" -eq 0 ] || exit 1
