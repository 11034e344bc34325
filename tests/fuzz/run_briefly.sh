#!/usr/bin/env bash
# Runs one libFuzzer program for a while, starting from its seeds, in a
# temporary directory of its own. Exits 1 when it found something; the
# findings are then kept in a directory under $TMPDIR whose name it prints.
#
#   run_briefly.sh <fuzzer> <replay program> [seconds]    (default 10; FUZZ_SECONDS overrides)
set -euo pipefail
fuzzer=$1
replay=$2
seconds=${FUZZ_SECONDS:-${3:-10}}
name=$(basename "$fuzzer")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/findings" "$work/run"
"$replay" --write-seeds "$work/corpus"
status=0
(cd "$work/run" && "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=3 \
   -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log" 2>&1) || status=$?
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
found=$(find "$work/findings" -type f | wc -l)
echo "$name: ${execs:-?} executions in ${seconds}s, $found findings"
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ] || [ -z "$execs" ]; then
  keep=$(mktemp -d "${TMPDIR:-/tmp}/${name}_findings_XXXXXX")
  cp -r "$work/findings" "$work/log" "$keep/"
  tail -40 "$work/log"
  echo "$name: findings and log kept in $keep" >&2
  exit 1
fi
