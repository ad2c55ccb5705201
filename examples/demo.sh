#!/bin/sh
# The demo: for now the help screen of the self-extractor.
set -e
BUILD=${1:-build}
echo "== viziraz -?"
"$BUILD/src/viziraz" -? || true
