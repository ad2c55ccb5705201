#!/bin/sh
# Builds the benchmark corpus: about 60 MB of this machine's files, a third
# each of text, executables and already-compressed data, chosen by sorted
# name so that the same machine gives the same corpus.
# Usage: bench/make_corpus.sh DIR [MEGABYTES]
set -eu
dir=$1
total_mb=${2:-60}
share=$((total_mb * 1024 * 1024 / 3))
rm -rf "$dir"
mkdir -p "$dir/text" "$dir/bin" "$dir/packed"

take() {  # take SUBDIR LIMIT < list of files
    sub=$1 limit=$2 sum=0 n=0
    while IFS= read -r f; do
        [ -f "$f" ] && [ -r "$f" ] || continue
        size=$(stat -c %s "$f")
        [ "$size" -gt 0 ] && [ "$size" -lt 8000000 ] || continue
        n=$((n + 1))
        cp "$f" "$dir/$sub/$(printf %05d $n)_$(basename "$f")"
        sum=$((sum + size))
        [ "$sum" -lt "$limit" ] || break
    done
}

find /usr/share/doc /usr/share/perl5 /usr/include /usr/share/man -type f \
    \( -name '*.txt' -o -name '*.h' -o -name '*.pm' -o -name 'copyright' -o -name '*.html' \) \
    2>/dev/null | LC_ALL=C sort | take text "$share"
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f 2>/dev/null | LC_ALL=C sort |
    take bin "$share"
find /usr/share -type f \( -name '*.gz' -o -name '*.png' -o -name '*.xz' -o -name '*.jar' \) \
    2>/dev/null | LC_ALL=C sort | take packed "$share"
du -sb "$dir" | cut -f1
