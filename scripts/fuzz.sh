#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and gives each a bounded run
# (QX_FUZZ_SECONDS, 20 by default). Any crash or sanitizer report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${QX_FUZZ_SECONDS:-20}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  # New inputs go to a scratch folder (the first one given), so the committed
  # seeds stay as they are.
  scratch=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  status=0
  "$target" -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=0 \
    "$scratch" "fuzz/corpus/$name" > "$scratch.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$scratch.log"
    rm -rf "$scratch" "$scratch.log"
    echo "fuzzing $name failed (status $status)"
    exit "$status"
  fi
  tail -n 1 "$scratch.log"
  rm -rf "$scratch" "$scratch.log"
done
