#!/bin/sh
# Runs the tokenizer fuzzer for a fixed time from the seed corpus; new inputs go to a scratch
# folder that is removed afterwards, so the source tree is never written.
#   run_fuzz.sh FUZZER SEEDS DICT SECONDS
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$1" "$scratch" "$2" -dict="$3" -max_total_time="$4" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$PWD/fuzz-crash-"
