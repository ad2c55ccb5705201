#!/bin/sh
# Extraction side by side with its peers on five corpora: text, binaries,
# incompressible data (the thirds of make_corpus.sh, up to 70 MB each),
# 20,000 small files of 1 to 8 KB, and one file of 1 GiB. Every command runs
# into an empty directory on warm caches; the runs are taken in turn (each
# command once, then each again, ...) and the median is kept, with the
# largest peak memory. System calls per file are counted with strace on the
# small files. Last, what the independent segments of large files cost in
# size (bench/index_cost.cpp, built here with the build's libraries).
#
# Usage: bench/extract.sh [BUILD]   (BUILD: the build directory, default build)
# BENCH_RUNS=N runs each command N times (default 7). The corpora and their
# packed forms are kept in $BENCH_DIR/extract (default BUILD/bench-cache) and
# made again only when missing; they take about 6 GB.
set -eu
BUILD=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD="$top/$BUILD" ;; esac
KOBPACK="$BUILD/src/kobpack"
DYNAMIC="$BUILD/src/viziraz"
runs=${BENCH_RUNS:-7}
CXX=${CXX:-c++}
for tool in lhasa jlha gzip tar zstd zip unzip strace /usr/bin/time "$CXX"; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
# The yardstick of the decoder's speed per byte, where it is installed.
libdeflate=
if command -v libdeflate-gunzip >/dev/null; then
    libdeflate=yes
else
    echo "bench: no libdeflate-gunzip; its rows are left out" >&2
fi
[ -x "$KOBPACK" ] || { echo "bench: build first ($KOBPACK is missing)" >&2; exit 1; }
case $(uname -m) in aarch64 | arm64) own=linux-aarch64 ;; *) own=linux-$(uname -m) ;; esac
STATIC="$BUILD/lib/viziraz/viziraz-$own"
[ -x "$STATIC" ] || { echo "bench: no static stub ($STATIC is missing)" >&2; exit 1; }
cache=${BENCH_DIR:-$BUILD/bench-cache}/extract
mkdir -p "$cache"
cd "$cache"
run="$cache/run"
rm -rf "$run"
mkdir -p "$run"

# --- the corpora, made once -------------------------------------------------------
if [ ! -f full.done ]; then
    echo "bench: building the corpora in $cache" >&2
    sh "$top/bench/make_corpus.sh" full 210 >/dev/null
    for c in text bin packed; do rm -rf "$c" && mkdir "$c" && mv "full/$c" "$c/$c"; done
    rmdir full
    touch full.done
fi
if [ ! -f small.done ]; then
    # 20,000 files of 1 to 8 KB cut from the text, 500 to a directory.
    sh "$top/bench/cut_files.sh" text/text small/small 20000 1024 7168
    touch small.done
fi
if [ ! -f big.done ]; then
    # One file of 1 GiB: the text and the binaries, over and over.
    rm -rf big && mkdir -p big/big
    list=$(find text/text bin/bin -type f | LC_ALL=C sort)
    while [ ! -f big/big/one.bin ] || [ "$(stat -c %s big/big/one.bin)" -lt 1073741824 ]; do
        echo "$list" | xargs cat >>big/big/one.bin
    done
    truncate -s 1073741824 big/big/one.bin
    touch big.done
fi
corpora="text bin packed small big"

# The packed forms of the peers, made once: a tar, its gzip -9 and zstd
# forms, jlha -lh7-, zip -9.
for c in $corpora; do
    [ -f "$c.done" ] && [ -f "$c.zip" ] && continue
    echo "bench: packing $c for the peers" >&2
    (cd "$c" && tar -cf "../$c.tar" "$c" && jlha ao7q "../$c.lzh" "$c" >/dev/null &&
        zip -q -9 -r "../$c.zip" "$c")
    gzip -9 -c "$c.tar" >"$c.tar.gz"
    zstd -q -f "$c.tar" -o "$c.tar.zst"
    touch "$c.done"
done
# Our own, made by this build on every run: self-extractors of methods 0
# and 1 with the static stub, and the method 1 one with the dynamic build.
for c in $corpora; do
    echo "bench: packing $c" >&2
    rm -f "$c.m0.exe" "$c.m1.exe" "$c.m1d.exe"
    (cd "$c" && "$KOBPACK" -q -s -m 0 "../$c.m0.exe" "$c" && "$KOBPACK" -q -s -m 1 "../$c.m1.exe" "$c")
    "$KOBPACK" -q --stub "$DYNAMIC" --attach "$c.m1.exe" "$c.m1d.exe"
done

# --- measuring ----------------------------------------------------------------------
# once NAME COMMAND...: one run in $run/out (emptied first), its wall time in
# nanoseconds appended to NAME.times, its peak resident set (KiB) kept when
# larger. /usr/bin/time reports the largest process of the command.
once() {
    name=$1
    shift
    rm -rf "$run/out" && mkdir "$run/out"
    t0=$(date +%s%N)
    (cd "$run/out" && /usr/bin/time -o "$run/$name.kib" -f %M "$@" </dev/null >"$run/$name.log" 2>&1) ||
        { echo "bench: $name failed:" >&2; tail -n 5 "$run/$name.log" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $((t1 - t0)) >>"$run/$name.times"
    k=$(tail -n 1 "$run/$name.kib")
    p=$(cat "$run/$name.peak" 2>/dev/null || echo 0)
    [ "$k" -le "$p" ] || echo "$k" >"$run/$name.peak"
}
median() { sort -n "$run/$1.times" | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1e9 }'; }
peak() { awk '{ printf "%.2f", $1 / 1024 }' "$run/$1.peak"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = op == ">=" ? v >= l : op == "<" ? v < l : v <= l; printf "%s %s %s: %s", v, op, l, ok ? "met" : "MISSED" }'; }
bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

# The commands of one corpus, as NAME%LABEL%COMMAND lines.
commands() {
    c=$1 a="$cache/$1"
    echo "y1%viziraz -y, method 1%$a.m1.exe -y"
    echo "y0%viziraz -y, method 0%$a.m0.exe -y"
    echo "y1d%viziraz -y, method 1, dynamic build%$a.m1d.exe -y"
    echo "t1%viziraz -t, method 1%$a.m1.exe -t"
    echo "t1d%viziraz -t, method 1, dynamic build%$a.m1d.exe -t"
    [ -z "$libdeflate" ] || echo "ldt%libdeflate-gunzip -t of the .tar.gz%libdeflate-gunzip -t $a.tar.gz"
    echo "tar%tar -x of the tar%tar -xf $a.tar"
    [ -z "$libdeflate" ] ||
        echo "ldtar%libdeflate-gunzip -c | tar -x%sh -c 'libdeflate-gunzip -c $a.tar.gz | tar -xf -'"
    echo "gztar%gzip -dc | tar -x%sh -c 'gzip -dc $a.tar.gz | tar -xf -'"
    echo "zstdtar%zstd -dc | tar -x%sh -c 'zstd -qdc $a.tar.zst | tar -xf -'"
    echo "unzip%unzip of zip -9%unzip -q $a.zip"
    echo "lhasa%lhasa x of jlha -lh7-%lhasa xq $a.lzh"
    [ "$c" != big ] || echo "cat%cat into one file%sh -c 'cat $cache/big/big/one.bin >one.bin'"
}

for c in $corpora; do
    # Each extraction gives the corpus back, byte for byte.
    for m in 0 1; do
        rm -rf "$run/out" && mkdir "$run/out"
        (cd "$run/out" && "$cache/$c.m$m.exe" -y >/dev/null)
        diff -r "$c/$c" "$run/out/$c" >/dev/null ||
            { echo "bench: method $m gave other data for $c" >&2; exit 1; }
    done
    echo "bench: extracting $c ($runs runs in turn)" >&2
    commands "$c" >"$run/$c.cmds"
    i=0
    while [ "$i" -lt "$runs" ]; do
        while IFS='%' read -r name label cmd; do
            eval "once ${c}_$name $cmd"
        done <"$run/$c.cmds"
        i=$((i + 1))
    done
done

# System calls per file: the small files, into an empty directory.
calls() {  # calls NAME COMMAND...: the calls of the whole run, per file
    name=$1
    shift
    rm -rf "$run/out" && mkdir "$run/out"
    (cd "$run/out" && strace -f -c -o "$run/$name.strace" "$@" >/dev/null 2>&1)
    awk '$NF == "total" { print $(NF - 2) }' "$run/$name.strace" >"$run/$name.calls"
}
calls sc_y0 "$cache/small.m0.exe" -y
calls sc_y1 "$cache/small.m1.exe" -y
calls sc_tar tar -xf "$cache/small.tar"
per_file() { awk -v n="$(cat "$run/$1.calls")" 'BEGIN { printf "%.1f", n / 20000 }'; }

# The cost of independent segments: method 1 with and without the window
# primed, segment by segment, on every core.
"$CXX" -std=c++20 -O2 -I"$top/src" "$top/bench/index_cost.cpp" "$BUILD/src/libkobpack_lib.a" \
    "$BUILD/src/libviziraz_core.a" -pthread -o "$run/index_cost"
for c in $corpora; do
    echo "bench: the cost of independent segments in $c" >&2
    "$run/index_cost" "$c/$c" >"$run/$c.cost"
done

# --- the tables ------------------------------------------------------------------------
echo
echo "Extraction, $(uname -m), $(nproc) CPUs, $(date -u +%Y-%m-%d); median of $runs runs taken in turn"
for c in $corpora; do
    b=$(bytes "$c/$c")
    n=$(find "$c/$c" -type f | wc -l)
    echo
    printf '%s: %s files, %s bytes\n' "$c" "$n" "$b"
    printf '  %-40s %8s %8s %9s %12s\n' "Command" "Seconds" "MB/s" "Peak MiB" "it / viziraz"
    y1=$(median "${c}_y1")
    while IFS='%' read -r name label cmd; do
        s=$(median "${c}_$name")
        printf '  %-40s %8s %8s %9s %12s\n' "$label" "$s" \
            "$(awk -v b="$b" -v s="$s" 'BEGIN { printf "%.0f", (s > 0 ? b / s / 1e6 : 0) }')" \
            "$(peak "${c}_$name")" "$(ratio "$s" "$y1")"
    done <"$run/$c.cmds"
done

# Extraction beside the peers that the target on every core names: the
# static stub of a self-extractor made by kobpack -s -m 1, zstd (default
# level) into tar, and tar of the uncompressed tar.
echo
echo "viziraz -y (method 1, static stub) beside zstd and tar, $(nproc) cores; median of $runs runs in turn"
printf '%-8s %-30s %9s %28s %28s\n' "corpus" "" "viziraz" "zstd -dc | tar -x" "tar -x (uncompressed)"
for c in $corpora; do
    y1=$(median "${c}_y1") zt=$(median "${c}_zstdtar") t=$(median "${c}_tar")
    printf '%-8s %-30s %8ss %8ss (we take %5s x) %8ss (we take %5s x)\n' "$c" \
        "$(find "$c/$c" -type f | wc -l) files, $(bytes "$c/$c") bytes" "$y1" \
        "$zt" "$(ratio "$y1" "$zt")" "$t" "$(ratio "$y1" "$t")"
done
echo
echo "The cost of independent segments in size (kobpack -m 1; the index is 12 bytes a segment)"
for c in $corpora; do
    printf '  %s:\n' "$c"
    sed 's/^/    /' "$run/$c.cost"
done

# Per output byte: viziraz makes the corpus's bytes, libdeflate the tar's.
per_byte() {  # viziraz's bytes per second over libdeflate-gunzip -t's
    c=$1
    awk -v vb="$(bytes "$c/$c")" -v vs="$(median "${c}_$2")" -v tb="$(stat -c %s "$c.tar")" \
        -v ts="$(median "${c}_ldt")" 'BEGIN { printf "%.2f", (vb / vs) / (tb / ts) }'
}
row() { printf '%-58s %s\n' "$1" "$2"; }
echo
echo "Targets"
for c in ${libdeflate:+bin big}; do
    row "-t per byte / libdeflate-gunzip -t, $c (static)" "$(verdict "$(per_byte $c t1)" ">=" 1)"
    row "-t per byte / libdeflate-gunzip -t, $c (dynamic)" "$(verdict "$(per_byte $c t1d)" ">=" 1)"
done
row "small files, method 0: viziraz / tar -x (time)" \
    "$(verdict "$(ratio "$(median small_y0)" "$(median small_tar)")" "<=" 1)"
row "small files, method 1: viziraz / tar -x (time)" \
    "$(verdict "$(ratio "$(median small_y1)" "$(median small_tar)")" "<=" 1.2)"
row "small files: system calls per file, method 0 (tar: $(per_file sc_tar))" \
    "$(verdict "$(per_file sc_y0)" "<=" 8)"
row "small files: system calls per file, method 1" "$(verdict "$(per_file sc_y1)" "<=" 8)"
row "1 GiB, method 0: cat / viziraz (speed)" \
    "$(verdict "$(ratio "$(median big_cat)" "$(median big_y0)")" ">=" 0.8)"
row "1 GiB, method 1: viziraz / tar -x (time)" \
    "$(verdict "$(ratio "$(median big_y1)" "$(median big_tar)")" "<=" 2)"
for c in $corpora; do
    row "$c, on every core: viziraz / zstd -dc | tar -x (time)" \
        "$(verdict "$(ratio "$(median "${c}_y1")" "$(median "${c}_zstdtar")")" "<" 1)"
    row "$c, on every core: viziraz / tar -x (time)" \
        "$(verdict "$(ratio "$(median "${c}_y1")" "$(median "${c}_tar")")" "<" 1)"
done
for c in $corpora; do
    row "$c: lhasa / viziraz -y (time)" \
        "$(verdict "$(ratio "$(median "${c}_lhasa")" "$(median "${c}_y1")")" ">=" 2)"
    row "$c: gzip -dc | tar -x / viziraz -y (time)" \
        "$(verdict "$(ratio "$(median "${c}_gztar")" "$(median "${c}_y1")")" ">=" 1)"
done
worst() {  # the largest peak of NAME over the corpora, in MiB
    for c in $corpora; do peak "${c}_$1" && echo; done | sort -n | tail -n 1
}
row "peak memory, static stub (MiB, -y of any corpus)" "$(verdict "$(worst y1)" "<" 4)"
row "peak memory, dynamic build (MiB, -y of any corpus)" "$(verdict "$(worst y1d)" "<" 4)"
