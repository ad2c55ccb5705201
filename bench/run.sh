#!/bin/sh
# Measures kobpack against jlha, gzip and zip on the 60 MB corpus of
# make_corpus.sh, the listing, the start-up of the static stub that
# kobpack -s uses beside the dynamically linked build and beside unzipsfx,
# and the growth from 10,000 to 20,000 small files; prints one table of
# times with the ratios against the targets. Extraction and testing beside
# their peers: bench/extract.sh.
# Every measurement runs once, on warm caches: the inputs were just written.
# On a busy machine BENCH_RUNS=N runs each N times and keeps the fastest
# (and the largest peak memory).
#
# Usage: bench/run.sh [BUILD]   (BUILD: the build directory, default build)
# The corpus and the packed forms are kept in $BENCH_DIR (default
# BUILD/bench-cache) and made again only when missing.
set -eu
BUILD=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD="$top/$BUILD" ;; esac
KOBPACK="$BUILD/src/kobpack"
cache=${BENCH_DIR:-$BUILD/bench-cache}
runs=${BENCH_RUNS:-1}
for tool in lhasa jlha gzip tar /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
[ -x "$KOBPACK" ] || { echo "bench: build first ($KOBPACK is missing)" >&2; exit 1; }
case $(uname -m) in aarch64 | arm64) own=linux-aarch64 ;; *) own=linux-$(uname -m) ;; esac
STATIC="$BUILD/lib/viziraz/viziraz-$own"
DYNAMIC="$BUILD/src/viziraz"
[ -x "$STATIC" ] || { echo "bench: no static stub ($STATIC is missing)" >&2; exit 1; }
mkdir -p "$cache"
cd "$cache"
run="$cache/run"
rm -rf "$run"
mkdir -p "$run"

# --- measuring ---------------------------------------------------------------
# measure NAME COMMAND...: runs COMMAND in the current directory and keeps its
# wall time in seconds and its peak resident set in KiB (time -v's figure, of
# the command itself). $prep, when set, is run before each run, untimed.
measure() {
    name=$1
    shift
    best= peak=0 i=0
    while [ "$i" -lt "$runs" ]; do
        [ -z "${prep:-}" ] || eval "$prep"
        t0=$(date +%s%N)
        /usr/bin/time -o "$run/$name.mem" -f %M "$@"
        t1=$(date +%s%N)
        t=$((t1 - t0))
        [ -n "$best" ] && [ "$best" -le "$t" ] || best=$t
        k=$(tail -n 1 "$run/$name.mem")
        [ "$k" -le "$peak" ] || peak=$k
        i=$((i + 1))
    done
    echo "$best" | awk '{ printf "%.3f\n", $1 / 1e9 }' >"$run/$name.sec"
    echo "$peak" >"$run/$name.mem"
    prep=
}
sec() { cat "$run/$1.sec"; }
mem() { cat "$run/$1.mem"; }
fresh() { rm -rf "$1" && mkdir -p "$1"; }
# extract NAME DIR SFX: SFX -y into DIR, emptied before each run. Measured
# without a shell in between: time's peak would be the shell's.
extract() {
    fresh "$2"
    (cd "$2" && prep="find . -mindepth 1 -delete" measure "$1" "$3" -y) >"$run/$1.log"
}

# --- inputs, made once ---------------------------------------------------------
if [ ! -f corpus.done ]; then
    echo "bench: building the corpus in $cache/corpus" >&2
    sh "$top/bench/make_corpus.sh" corpus 60 >/dev/null
    touch corpus.done
fi
bytes=$(find corpus -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find corpus -type f | wc -l)

# many FILES: FILES small files of about 1 to 2 KB each, 500 to a directory,
# cut from the corpus's text so that they compress like real files.
many() {
    n=$1
    dir=many$n
    [ -f "$dir.done" ] && return
    sh "$top/bench/cut_files.sh" corpus/text "$dir" "$n" 1000 1000
    touch "$dir.done"
}
many 10000
many 20000

# Packed forms of the corpus that the measurements only read.
[ -f corpus.tar ] || tar cf corpus.tar corpus
[ -f corpus.lzh ] || jlha ao7q corpus.lzh corpus >/dev/null
[ -f corpus.tar.gz ] || gzip -9 -c corpus.tar >corpus.tar.gz
if [ ! -f gz9.done ]; then
    rm -rf gz9 && cp -r corpus gz9 && gzip -9 -r gz9 && touch gz9.done
fi
gz9_files=$(find gz9 -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
find corpus -type f | LC_ALL=C sort >"$run/list"

# --- packing -----------------------------------------------------------------
echo "bench: packing" >&2
measure pack0 "$KOBPACK" -q -s -m 0 "$run/sfx0" corpus
measure pack1 "$KOBPACK" -q -s -m 1 "$run/sfx1" corpus
measure pack3 "$KOBPACK" -q -s -m 3 "$run/sfx3" corpus
measure gzip9 sh -c 'gzip -9 -c corpus.tar >"$1"' sh "$run/g9.tar.gz"
measure gzip6 sh -c 'gzip -6 -c corpus.tar >"$1"' sh "$run/g6.tar.gz"
stub=$(stat -c %s "$STATIC")
size1=$(($(stat -c %s "$run/sfx1") - stub))
size3=$(($(stat -c %s "$run/sfx3") - stub))
gz9_tar=$(stat -c %s corpus.tar.gz)
lzh=$(stat -c %s corpus.lzh)

# --- listing -----------------------------------------------------------------------
# Extraction and testing side by side with their peers: bench/extract.sh.
measure l1 sh -c 'exec "$1" -v >"$2"' sh "$run/sfx1" "$run/l1.log"

# --- start-up ------------------------------------------------------------------
# 200 runs each of -t on a self-extractor of one small file: the static
# stub, the dynamic build and unzipsfx (Info-ZIP's, from Debian's unzip).
echo "bench: start-up" >&2
startup_runs=200
head -c 3000 "$run/list" >"$run/small.txt"
(cd "$run" && "$KOBPACK" -q -s tiny.exe small.txt &&
    "$KOBPACK" -q --stub "$DYNAMIC" --attach tiny.exe tinyd.exe)
loop() { measure "$1" sh -c 'i=0; while [ $i -lt '$startup_runs' ]; do "$1" -t >/dev/null; i=$((i + 1)); done' sh "$2"; }
loop up_static "$run/tiny.exe"
loop up_dynamic "$run/tinyd.exe"
unzipsfx=
if command -v unzipsfx >/dev/null && command -v zip >/dev/null; then
    unzipsfx=$(command -v unzipsfx)
    (cd "$run" && zip -q tiny.zip small.txt && cat "$unzipsfx" tiny.zip >tiny.sfx &&
        zip -q -A tiny.sfx && chmod +x tiny.sfx)
    loop up_unzipsfx "$run/tiny.sfx"
fi

# --- growth ------------------------------------------------------------------
echo "bench: 10,000 and 20,000 files" >&2
for n in 10000 20000; do
    measure kp$n "$KOBPACK" -q -s -m 1 "$run/many$n" many$n
    measure ml$n sh -c 'exec "$1" -v >"$2"' sh "$run/many$n" "$run/ml$n.log"
    extract mx$n "$run/mx$n" "$run/many$n"
    rm -rf "$run/mx$n"
done

# --- kobpack per corpus and per thread count -----------------------------------
# Each third of the corpus packed by kobpack -m 1 on 1 and 8 cores, by jlha
# as -lh7-, by gzip -9 (of its tar) and by zip -9: time, peak memory, size.
echo "bench: kobpack per corpus" >&2
parts=$(cd corpus && ls -d */ | tr -d /)
sizeof() { stat -c %s "$1"; }
for part in $parts; do
    rm -f "$run/p.kob" "$run/p.lzh" "$run/p.zip"
    # The same name and times, so that the two must be the same bytes.
    mkdir -p "$run/j1" "$run/j8"
    export SOURCE_DATE_EPOCH=1700000000
    measure kj1_$part "$KOBPACK" -q -m 1 -j 1 "$run/j1/p.kob" "corpus/$part"
    measure kj8_$part "$KOBPACK" -q -m 1 -j 8 "$run/j8/p.kob" "corpus/$part"
    unset SOURCE_DATE_EPOCH
    cmp -s "$run/j1/p.kob" "$run/j8/p.kob" || { echo "bench: -j 8 wrote other bytes for $part" >&2; exit 1; }
    echo "$(sizeof "$run/j1/p.kob")" >"$run/kj_$part.size"
    measure jl_$part jlha ao7q "$run/p.lzh" "corpus/$part"
    echo "$(sizeof "$run/p.lzh")" >"$run/jl_$part.size"
    measure gz_$part sh -c 'tar cf - "$1" | gzip -9 >"$2"' sh "corpus/$part" "$run/p.tar.gz"
    echo "$(sizeof "$run/p.tar.gz")" >"$run/gz_$part.size"
    if command -v zip >/dev/null; then
        measure zp_$part zip -q -9 -r "$run/p.zip" "corpus/$part"
        echo "$(sizeof "$run/p.zip")" >"$run/zp_$part.size"
    fi
    rm -f "$run/j1/p.kob" "$run/j8/p.kob" "$run/p.lzh" "$run/p.tar.gz" "$run/p.zip"
done

# --- the table ------------------------------------------------------------------
row() {  # row WHAT SECONDS MEASURE TARGET VERDICT
    printf '%-44s %8s  %-34s %s\n' "$1" "$2" "$3" "$4"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict VALUE OP LIMIT
verdict() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = op == ">=" ? v >= l : v <= l; printf "%s %s %s: %s", v, op, l, ok ? "met" : "MISSED" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

echo
echo "Corpus: $files files, $bytes bytes; $(uname -m), $(nproc) CPUs, $(date -u +%Y-%m-%d);" \
    "best of $runs run(s)"
printf '%-44s %8s  %-34s %s\n' "Measurement" "Seconds" "Ratio" "Target"
ms() { awk -v s="$1" -v n="$startup_runs" 'BEGIN { printf "%.2f", s * 1000 / n }'; }
if [ -n "$unzipsfx" ]; then
    row "start-up, -t of one small file (ms)" "$(ms "$(sec up_static)")" \
        "unzipsfx $(ms "$(sec up_unzipsfx)") ms, dynamic $(ms "$(sec up_dynamic)") ms" \
        "$(verdict "$(ratio "$(sec up_static)" "$(sec up_unzipsfx)")" "<=" 1) (static / unzipsfx)"
    row "stub size (bytes)" "" "$stub; unzipsfx $(stat -c %s "$unzipsfx")" \
        "$(verdict "$stub" "<=" "$(stat -c %s "$unzipsfx")")"
else
    row "start-up, -t of one small file (ms)" "$(ms "$(sec up_static)")" "dynamic $(ms "$(sec up_dynamic)") ms" ""
fi
for f in "$BUILD"/lib/viziraz/viziraz-*; do
    row "stub $(basename "$f")" "" "$(stat -c %s "$f") bytes" ""
done
row "viziraz -v, method 1" "$(sec l1)" "" ""
row "kobpack -m 1" "$(sec pack1)" "archive $size1 bytes" ""
row "gzip -9 of the tar" "$(sec gzip9)" "$gz9_tar bytes; kobpack / gzip = $(ratio "$size1" "$gz9_tar")" \
    "$(verdict "$(ratio "$size1" "$gz9_tar")" "<=" 1)"
row "gzip -9 file by file (sum of sizes)" "" "$gz9_files bytes; kobpack / gzip = $(ratio "$size1" "$gz9_files")" \
    "$(verdict "$(ratio "$size1" "$gz9_files")" "<=" 1)"
row "jlha -lh7-" "" "$lzh bytes" ""
row "kobpack -m 3" "$(sec pack3)" "archive $size3 bytes" ""
row "gzip -6 of the tar" "$(sec gzip6)" "gzip / kobpack = $(ratio "$(sec gzip6)" "$(sec pack3)")" \
    "$(verdict "$(ratio "$(sec gzip6)" "$(sec pack3)")" ">=" 1)"
row "kobpack -m 0" "$(sec pack0)" "" ""
for what in "kp:kobpack -m 1" "mx:viziraz -y" "ml:viziraz -v"; do
    key=${what%%:*} label=${what#*:}
    row "$label, 10,000 / 20,000 files" "$(sec ${key}10000) / $(sec ${key}20000)" \
        "20,000 / 10,000 = $(ratio "$(sec ${key}20000)" "$(sec ${key}10000)")" \
        "$(verdict "$(ratio "$(sec ${key}20000)" "$(sec ${key}10000)")" "<=" 2.2)"
done
row "viziraz -y peak memory, 10,000 / 20,000 files" "" \
    "$(mib "$(mem mx10000)") / $(mib "$(mem mx20000)") MiB" "$(verdict "$(mib "$(mem mx20000)")" "<=" 1) (MiB)"
echo "(archive sizes without the $stub-byte stub)"
echo
printf '%-34s %10s %10s %10s %12s\n' "kobpack -m 1 and its peers" "Seconds" "Peak MiB" "Bytes" "kobpack / it"
for part in $parts; do
    k=$(cat "$run/kj_$part.size")
    printf '%-34s %10s %10s %10s %12s\n' "$part: kobpack -j 1" "$(sec kj1_$part)" \
        "$(mib "$(mem kj1_$part)")" "$k" ""
    printf '%-34s %10s %10s %10s %12s\n' "$part: kobpack -j 8 (same bytes)" "$(sec kj8_$part)" \
        "$(mib "$(mem kj8_$part)")" "$k" "$(ratio "$(sec kj1_$part)" "$(sec kj8_$part)") x faster"
    for peer in "jl:jlha -lh7-" "gz:gzip -9 of the tar" "zp:zip -9"; do
        key=${peer%%:*} label=${peer#*:}
        [ -f "$run/${key}_$part.size" ] || continue
        p=$(cat "$run/${key}_$part.size")
        printf '%-34s %10s %10s %10s %12s\n' "$part: $label" "$(sec ${key}_$part)" \
            "$(mib "$(mem ${key}_$part)")" "$p" "$(ratio "$k" "$p")"
    done
done
