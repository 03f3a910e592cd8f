#!/usr/bin/env bash
# Times quillfen-run side by side with rsync and cp -a on trees built on disk.
#
#   bench/compare.sh [--mode goals|scaling|share|heaptrack|all] [--run PATH] [--dir PARENT]
#                    [--files N] [--folders N] [--big-mib N] [--big-count N] [--repeat N]
#                    [--sizes N,N,...] [--top N] [--threads N] [--keep]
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
#              own peak on an empty tree.
#   scaling    the rerun of (b) at each of --sizes files (default 10000,100000,400000;
#              a tenth as many folders): wall time and peak memory per entry for
#              quillfen-run and rsync.
#   share      (b) and (c) with the destination on an sshfs mount of a local folder, served
#              by an sshd of the run's own on 127.0.0.1 with keys made for the run.
#   heaptrack  the rerun of (b) under heaptrack: heap bytes per entry and the top allocation
#              sites (--top, default 8).
#   all        goals, scaling, share and heaptrack one after the other.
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
threads=
keep=0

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
    --threads) threads=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ -n "$folders" ] || folders=$((files / 10 > 0 ? files / 10 : 1))
case "$mode" in
goals | scaling | share | heaptrack | all) ;;
*) echo "unknown mode: $mode" >&2; exit 2 ;;
esac

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "missing: $tool (scripts/setup installs it)" >&2
            exit 2
        fi
    done
}
need rsync cp python3 /usr/bin/time
case "$mode" in share | all) need /usr/sbin/sshd ssh-keygen ssh sshfs fusermount ;; esac
case "$mode" in heaptrack | all) need heaptrack heaptrack_print ;; esac
if [ ! -x "$runner" ]; then
    echo "quillfen-run not found at $runner (use --run PATH or QUILLFEN_RUN)" >&2
    exit 2
fi
runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")

work=$(mktemp -d "$parent/quillfen-bench.XXXXXX")
sshd_pid=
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

# The runner's settings: one condition, no sync question.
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
run_q='"$runner" --settings "$settings" --quiet --yes ${threads:+--threads "$threads"} bench'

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
# the machine hits them alike. prep[i] and cmd[i] are shell texts; after the call, ms[i] is
# the median wall time of tool i, cpu[i] its median CPU time and kib[i] its highest peak.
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

# Peak memory of the runner on an (all but) empty source and destination: what the program costs before
# it holds any entry. Same for rsync, so that its per-entry figure is comparable.
base_q=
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
    [ -n "$base_q" ] && return
    make_empty
    write_settings "$work/empty-src" "$work/empty-dst" 1
    prep=(':' ':')
    cmd=("$run_q" 'rsync -a --delete "$work/empty-src/" "$work/empty-r/"')
    local keep_repeat=$repeat
    repeat=3
    interleaved
    repeat=$keep_repeat
    base_q=${kib[0]} base_r=${kib[1]}
    echo "baseline on an empty tree: quillfen-run $(mib "$base_q") MiB, rsync $(mib "$base_r") MiB"
}

# ---------------------------------------------------------------------------------------------
goals_mode() {
    local src="$work/src"
    build_tree "$src" "$files" "$folders"
    measure_baselines
    local -a fig=() goal=()
    row() { fig+=("$(printf '%-34s %9s %9s %9s %9s %9s %9s' "$@")"); }

    echo "(a) first full copy"
    write_settings "$src" "$work/dq" 0
    prep=('rm -rf "$work/dq"' 'rm -rf "$work/dc"' 'rm -rf "$work/dr"')
    cmd=("$run_q" 'cp -a "$work/src" "$work/dc"' 'rsync -a "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    local qa=${ms[0]} ca=${ms[1]}
    row "(a) full copy, $files files" "$(secs "${ms[0]}")" "$(secs "${ms[1]}")" \
        "$(secs "${ms[2]}")" "$(secs "${cpu[0]}")" "$(secs "${cpu[1]}")" "$(mib "${kib[0]}")"

    echo "(b) rerun, nothing changed"
    write_settings "$src" "$work/dq" 1
    prep=(':' ':')
    cmd=("$run_q" 'rsync -a --delete "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    local qb=${ms[0]} rb=${ms[1]} qb_mem=${kib[0]} rb_mem=${kib[1]}
    local held=$(($(entries_of "$src") + $(entries_of "$work/dq")))
    row "(b) rerun, nothing changed" "$(secs "${ms[0]}")" "" "$(secs "${ms[1]}")" \
        "$(secs "${cpu[0]}")" "" "$(mib "${kib[0]}")"

    echo "(c) rerun, 1% changed and 1% removed, with sync"
    rm -rf "$work/dc"
    mv "$work/dq" "$work/base"
    change_tree "$src" "$files"
    prep=('rm -rf "$work/dq"; cp -a "$work/base" "$work/dq"'
        'rm -rf "$work/dr"; cp -a "$work/base" "$work/dr"')
    cmd=("$run_q" 'rsync -a --delete "$work/src/" "$work/dr/"')
    interleaved
    same_tree "$src" "$work/dq"
    same_tree "$src" "$work/dr"
    local qc=${ms[0]} rc=${ms[1]}
    row "(c) 1% changed, 1% removed, sync" "$(secs "${ms[0]}")" "" "$(secs "${ms[1]}")" \
        "$(secs "${cpu[0]}")" "" "$(mib "${kib[0]}")"
    rm -rf "$work/base" "$work/dq" "$work/dr" "$src"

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
    cmd=("$run_q" 'cp -a "$work/big" "$work/dc"' 'rsync -a "$work/big/" "$work/dr/"')
    interleaved
    same_tree "$work/big" "$work/dq"
    local qd=${ms[0]} cd_=${ms[1]} qd_cpu=${cpu[0]} cd_cpu=${cpu[1]}
    row "(d) $big_count files, $big_mib MiB" "$(secs "${ms[0]}")" "$(secs "${ms[1]}")" \
        "$(secs "${ms[2]}")" "$(secs "${cpu[0]}")" "$(secs "${cpu[1]}")" "$(mib "${kib[0]}")"
    rm -rf "$work/big" "$work/dq" "$work/dc" "$work/dr"

    local r
    goal_row() { goal+=("$(printf '%-44s %9s %9s %-22s %9s  %s' "$@")"); }
    r=$(ratio "$qb" "$rb")
    goal_row "(b) no-change rerun / rsync -a --delete" "$(secs "$qb")" "$(secs "$rb")" \
        "ratio $r" "<= 0.25" "$(mark "$r" 0.25)"
    r=$(ratio "$qc" "$rc")
    goal_row "(c) 1% sync rerun / rsync -a --delete" "$(secs "$qc")" "$(secs "$rc")" \
        "ratio $r" "<= 0.30" "$(mark "$r" 0.30)"
    r=$(ratio "$qa" "$ca")
    goal_row "(a) first full copy / cp -a" "$(secs "$qa")" "$(secs "$ca")" "ratio $r" \
        "<= 0.60" "$(mark "$r" 0.60)"
    r=$(ratio "$qd_cpu" "$cd_cpu")
    goal_row "(d) large files, CPU user+sys / cp -a" "$(secs "$qd_cpu")" "$(secs "$cd_cpu")" \
        "ratio $r" "<= 1.10" "$(mark "$r" 1.10)"
    goal_row "(d) large files, wall / cp -a" "$(secs "$qd")" "$(secs "$cd_")" \
        "ratio $(ratio "$qd" "$cd_")" "" "shown, not judged"
    local m
    m=$(mib "$qb_mem")
    goal_row "(b) peak memory, MiB" "$m" "$(mib "$rb_mem")" "" "<= 25" "$(mark "$m" 25)"
    m=$(per_entry "$qb_mem" "$base_q" "$held")
    goal_row "(b) bytes per held entry above baseline" "$m" \
        "$(per_entry "$rb_mem" "$base_r" "$held")" "$held entries" "<= 90" "$(mark "$m" 90)"

    echo
    echo "figures: median of $repeat runs, warm cache (the tools take turns)"
    printf '%-34s %9s %9s %9s %9s %9s %9s\n' "case" "runner s" "cp -a s" "rsync s" "run cpu" \
        "cp cpu" "peak MiB"
    printf '%s\n' "${fig[@]}"
    echo
    echo "goals: runner against the peer of the same run; baseline = runner on an empty tree" \
        "($(mib "$base_q") MiB; rsync $(mib "$base_r") MiB)"
    printf '%-44s %9s %9s %-22s %9s  %s\n' "goal" "runner" "peer" "" "goal" "result"
    printf '%s\n' "${goal[@]}"
}

# ---------------------------------------------------------------------------------------------
scaling_mode() {
    measure_baselines
    local -a out=() per=()
    local n src
    for n in ${sizes//,/ }; do
        src="$work/scale-src"
        build_tree "$src" "$n" $((n / 10 > 0 ? n / 10 : 1))
        cp -a "$src" "$work/dq"
        cp -a "$src" "$work/dr"
        local held=$(($(entries_of "$src") * 2))
        echo "no-change rerun of $n files"
        write_settings "$src" "$work/dq" 1
        prep=(':' ':')
        cmd=("$run_q" 'rsync -a --delete "$work/scale-src/" "$work/dr/"')
        interleaved
        same_tree "$src" "$work/dq"
        local qe re
        qe=$(per_entry "${kib[0]}" "$base_q" "$held")
        re=$(per_entry "${kib[1]}" "$base_r" "$held")
        per+=("$qe")
        out+=("$(printf '%9s %9s %9s %9s %9s %9s %9s %9s %7s' "$n" "$held" "$(secs "${ms[0]}")" \
            "$(mib "${kib[0]}")" "$qe" "$(secs "${ms[1]}")" "$(mib "${kib[1]}")" "$re" \
            "$(ratio "${ms[0]}" "${ms[1]}")")")
        rm -rf "$src" "$work/dq" "$work/dr"
    done
    echo
    echo "scaling: no-change rerun, synchronising; median of $repeat; bytes per held entry" \
        "above the empty-tree baseline ($(mib "$base_q") MiB; rsync $(mib "$base_r") MiB)"
    printf '%9s %9s %9s %9s %9s %9s %9s %9s %7s\n' "files" "entries" "runner s" "run MiB" \
        "run B/ent" "rsync s" "rs MiB" "rs B/ent" "ratio"
    printf '%s\n' "${out[@]}"
    if [ "${#per[@]}" -ge 2 ]; then
        local growth
        growth=$(ratio "${per[-1]}" "${per[0]}")
        echo "runner bytes per entry, largest / smallest size: $growth" \
            "(goal: flat, <= 1.15) $(mark "$growth" 1.15)"
    fi
}

# ---------------------------------------------------------------------------------------------
share_port=
share_user=
start_sshd() {
    local d="$work/ssh"
    mkdir -p "$d" "$work/share" "$mnt"
    chmod 700 "$d"
    ssh-keygen -q -t ed25519 -N '' -f "$d/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$d/user_key"
    cp "$d/user_key.pub" "$d/authorized_keys"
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
    exit 1
}
ssh_opts() {
    printf '%s\n' -o "IdentityFile=$work/ssh/user_key" -o StrictHostKeyChecking=no \
        -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR
}
ssh_cmd() {
    local -a o
    mapfile -t o < <(ssh_opts)
    ssh -p "$share_port" "${o[@]}" "$share_user@127.0.0.1" "$@"
}
# Mounted afresh before every timed command, so that no tool finds sshfs's caches warm.
remount() {
    if is_mounted; then
        fusermount -u "$mnt"
    fi
    local -a o
    mapfile -t o < <(ssh_opts)
    sshfs -p "$share_port" "${o[@]}" "$share_user@127.0.0.1:$work/share" "$mnt"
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

    echo "share (b) rerun, nothing changed"
    write_settings "$src" "$mnt/q" 1
    prep=('remount' 'remount')
    cmd=("$run_q" 'rsync -a --delete "$work/src/" "$mnt/r/"')
    interleaved
    unmount
    same_tree "$src" "$work/share/q"
    same_tree "$src" "$work/share/r"
    out+=("$(printf '%-34s %9s %9s %7s %9s %9s' "(b) rerun, nothing changed" \
        "$(secs "${ms[0]}")" "$(secs "${ms[1]}")" "$(ratio "${ms[0]}" "${ms[1]}")" \
        "$(secs "${cpu[0]}")" "$(mib "${kib[0]}")")")

    echo "share (c) rerun, 1% changed and 1% removed, with sync"
    mv "$work/share/q" "$work/base"
    rm -rf "$work/share/r"
    change_tree "$src" "$files"
    prep=('unmount; rm -rf "$work/share/q"; cp -a "$work/base" "$work/share/q"; remount'
        'unmount; rm -rf "$work/share/r"; cp -a "$work/base" "$work/share/r"; remount')
    cmd=("$run_q" 'rsync -a --delete "$work/src/" "$mnt/r/"')
    interleaved
    unmount
    same_tree "$src" "$work/share/q"
    same_tree "$src" "$work/share/r"
    out+=("$(printf '%-34s %9s %9s %7s %9s %9s' "(c) 1% changed, 1% removed, sync" \
        "$(secs "${ms[0]}")" "$(secs "${ms[1]}")" "$(ratio "${ms[0]}" "${ms[1]}")" \
        "$(secs "${cpu[0]}")" "$(mib "${kib[0]}")")")
    rm -rf "$work/base" "$work/share" "$src"

    echo
    echo "share: destination on sshfs (127.0.0.1), $files files; median of $repeat;" \
        "mounted afresh before each command; peer rsync -a --delete on the same mount"
    printf '%-34s %9s %9s %7s %9s %9s\n' "case" "runner s" "rsync s" "ratio" "run cpu" "peak MiB"
    printf '%s\n' "${out[@]}"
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
    eval "heaptrack_run \"\$work/ht-empty\" $run_q"
    write_settings "$src" "$work/dq" 1
    echo "no-change rerun of $files files under heaptrack"
    eval "heaptrack_run \"\$work/ht-rerun\" $run_q"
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

case "$mode" in
goals) goals_mode ;;
scaling) scaling_mode ;;
share) share_mode ;;
heaptrack) heaptrack_mode ;;
all)
    goals_mode
    scaling_mode
    share_mode
    heaptrack_mode
    ;;
esac
