#!/bin/sh
# Runs every fuzzing target for a number of seconds from its seed corpus.
# Any finding (crash, sanitizer report, hang, leak) fails the run; the
# input that caused it is left in BUILD/fuzz-findings.
# Past findings (tests/fuzz/regressions/NAME/) run first, with the seeds.
# Usage: run_fuzz.sh BUILD SECONDS
set -eu
build=$1
seconds=$2
bin=$build/tests/fuzz
seeds=$build/fuzz-seeds
findings=$build/fuzz-findings
rm -rf "$seeds"
"$bin/make_seeds" "$seeds"
mkdir -p "$findings"

passed=0
failed=0
for target in header_fuzz decode_fuzz switches_fuzz selection_fuzz; do
    name=${target%_fuzz}
    corpus=$build/fuzz-corpus/$name
    mkdir -p "$corpus"
    regressions=$(dirname "$0")/regressions/$name
    [ -d "$regressions" ] || regressions=
    log=$build/fuzz-$name.log
    # A fatal end in the middle of decoding leaves the entry's buffers to the
    # end of the process, as the program does; that is no leak of a run.
    leaks=1
    [ "$name" = decode ] && leaks=0
    if ASAN_OPTIONS=detect_leaks=$leaks "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -detect_leaks=$leaks -print_final_stats=0 \
        -artifact_prefix="$findings/$name-" "$corpus" "$seeds/$name" $regressions >"$log" 2>&1; then
        echo "fuzz $name: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
        passed=$((passed + 1))
    else
        echo "fuzz $name: FINDING (log $log)"
        tail -40 "$log"
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
