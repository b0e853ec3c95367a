#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and gives each a bounded run
# (QX_FUZZ_SECONDS, 10 by default), several at once (QX_FUZZ_JOBS, by default
# as many as the build's parallel jobs, see build-jobs.sh). Any crash, sanitizer
# report, leak, time-out or memory blow-up of any target fails it.
#
#     scripts/fuzz.sh                 every target
#     scripts/fuzz.sh hostJSON url    only these
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-jobs.sh
seconds="${QX_FUZZ_SECONDS:-10}"
build=$(build_jobs) || { echo "fuzz.sh: $build" >&2; exit 1; }
jobs="${QX_FUZZ_JOBS:-$build}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$build"

# JavaScriptCore and GLib keep process-lifetime allocations (as in the tests).
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

# The largest input a target is given: the answer decoders get inputs large
# enough to reach the size and nesting limits of what they read, the image
# decoder images large enough to be bombs (a frame of 32768 x 32768 is 727 KB)
# and the page bindings pages nested deep enough to take it minutes; the page
# parser reads within small bounds (its step and memory budgets scaled down
# too), which pages of 1 KB pass many times over, at some 120 pages a second,
# and so does its differential target (each page read both ways).
max_len() {
  case "$1" in
    decodingJSON | hostJSON | imageData) echo 1048576 ;;
    htmlPage) echo 262144 ;;
    htmlParse | htmlDiff) echo 1024 ;;
    *) echo 65536 ;;
  esac
}

# What one input may take. The image decoder keeps within its budget
# (ui::ImageSource::MaximumDecodedBytes, 256 MiB; the target holds one decode
# and the images made from it at a time), so a single allocation past the
# budget or a process past a few budgets is a bomb. A page is parsed in well
# under a second once its nesting is cut; one that takes ten is a bomb.
limits() {
  case "$1" in
    imageData) echo "-rss_limit_mb=1536 -malloc_limit_mb=320 -timeout=30" ;;
    htmlPage | htmlParse | htmlDiff) echo "-rss_limit_mb=2048 -timeout=10" ;;
    *) echo "-rss_limit_mb=2048 -timeout=30" ;;
  esac
}

if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=()
  for target in build/fuzz/fuzz/*_fuzz; do names+=("$(basename "$target" _fuzz)"); done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Inputs that failed are kept here, to be run again with the target alone.
findings=build/fuzz/findings
mkdir -p "$findings"

# One bounded run; new inputs go to a scratch folder (the first one given), so
# the committed seeds stay as they are.
run() {
  local name=$1
  mkdir -p "$work/$name"
  local status=0
  # shellcheck disable=SC2046 # the limits are separate options
  "build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$name")" $(limits "$name") \
    -close_fd_mask=2 -print_final_stats=0 -artifact_prefix="$findings/$name-" \
    "$work/$name" "fuzz/corpus/$name" > "$work/$name.log" 2>&1 || status=$?
  echo "$status" > "$work/$name.status"
}

echo "fuzzing ${names[*]} for ${seconds}s each, $jobs at once"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run "$name" &
  running=$((running + 1))
done
wait

failed=0
for name in "${names[@]}"; do
  status=$(cat "$work/$name.status" 2>/dev/null || echo 1)
  if [ "$status" -ne 0 ]; then
    cat "$work/$name.log"
    echo "fuzzing $name failed (status $status); the input is kept in $findings/ (run the target on it to see again)"
    failed=1
  else
    echo "$name: $(grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1)"
  fi
done
exit "$failed"
