#!/bin/sh
# Cuts COUNT small files from the text files below TEXT_DIR (in sorted
# order, read up to three times), so that they compress like real files:
# whole lines, the first file MIN bytes, the others MIN to MIN + SPAN - 1,
# 500 to a directory, as OUT_DIR/D000/F00000.TXT and on.
# Usage: bench/cut_files.sh TEXT_DIR OUT_DIR COUNT MIN SPAN
set -eu
text=$1 out=$2 count=$3 min=$4 span=$5
rm -rf "$out"
all=$(mktemp)
find "$text" -type f | LC_ALL=C sort | xargs cat >"$all"
awk -v n="$count" -v dir="$out" -v min="$min" -v span="$span" '
    BEGIN { f = 0; size = 0; want = min }
    {
        if (size == 0) {
            d = sprintf("%s/D%03d", dir, int(f / 500))
            if (f % 500 == 0) system("mkdir -p " d)
            name = sprintf("%s/F%05d.TXT", d, f)
        }
        print > name
        size += length($0) + 1
        if (size >= want) {
            close(name)
            f++
            size = 0
            want = min + (f * 7919) % span
            if (f == n) exit
        }
    }' "$all" "$all" "$all"
rm -f "$all"
