#!/bin/sh
# The installed tree works from any folder: cmake --install into a fresh
# prefix (through DESTDIR, as a package build does), then the installed
# kobpack makes a self-extractor in another folder with the installed stub,
# and the self-extractor extracts it.
# Usage: install_test.sh BUILD
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/viziraz-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Stripped, as make install does it: no debug information in the programs.
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/viz --strip >/dev/null
prefix="$work/dest/opt/viz"
for f in bin/kobpack bin/viziraz; do
    if readelf -S "$prefix/$f" | grep -q '\.debug_'; then
        echo "installed with debug information: $f"
        exit 1
    fi
done
for f in bin/kobpack bin/viziraz share/bash-completion/completions/kobpack \
    share/bash-completion/completions/viziraz; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix"/lib/viziraz/viziraz-* >/dev/null || { echo "no stub installed"; exit 1; }
mkdir -p "$work/elsewhere/data"
echo "Inhalt" >"$work/elsewhere/data/liesmich.txt"
cd "$work/elsewhere"
"$prefix/bin/kobpack" -q -s X.EXE data
# The stub in front of the archive is the installed one.
stub=$(ls "$prefix"/lib/viziraz/viziraz-linux-"$(uname -m)" 2>/dev/null || true)
if [ -n "$stub" ]; then
    size=$(stat -c %s "$stub")
    head -c "$size" X.EXE | cmp -s - "$stub" || { echo "another stub was used"; exit 1; }
fi
./X.EXE -y out/ >/dev/null
cmp data/liesmich.txt out/data/liesmich.txt
"$prefix/bin/kobpack" --help | grep -q "stubs in $prefix/bin/../lib/viziraz\|stubs in $prefix/lib/viziraz"
echo "installed tree works"
