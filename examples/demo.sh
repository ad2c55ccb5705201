#!/bin/sh
# The demo: makes a self-extractor of examples/demo/ with kobpack, lists it,
# tests it, and extracts it into demo-out/.
set -e
BUILD=${1:-build}
KOBPACK="$PWD/$BUILD/src/kobpack"
work="$PWD/demo-out"
rm -rf "$work"
mkdir -p "$work"

step() { printf '\n== %s\n' "$*"; }

step "kobpack -s: a self-extractor of examples/demo/ (method 1, LIESMICH and KAPITEL as text)"
(cd examples/demo && "$KOBPACK" -q -s -t '*.TXT' "$work/SETUP.EXE" LIESMICH.TXT LOGO.BIN handbuch)
ls -l "$work/SETUP.EXE"

step "SETUP.EXE -v: the verbose listing"
(cd "$work" && ./SETUP.EXE -v) || echo "(exit status $?)"

step "SETUP.EXE -t: every entry tested against its CRC"
(cd "$work" && ./SETUP.EXE -t) || echo "(exit status $?)"

step "SETUP.EXE -y ziel/: extracted below demo-out/ziel/ without questions, names as stored"
(cd "$work" && ./SETUP.EXE -y ziel/) || echo "(exit status $?)"

step "The result"
(cd "$work" && find ziel -type f | sort | while read -r f; do ls -l "$f"; done)
if cmp -s examples/demo/LOGO.BIN "$work/ziel/LOGO.BIN"; then
    echo "LOGO.BIN is byte for byte the original; the text files got CR LF line ends."
fi
