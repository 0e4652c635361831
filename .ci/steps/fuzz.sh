#!/usr/bin/env bash
# Fuzzing: build the libFuzzer target over the whole conversion with address and
# undefined-behaviour sanitizers, replay the committed corpus and every past crasher, then fuzz
# for a bounded time. A crash, leak, out-of-memory or timeout fails CI; the failing input is
# printed (base64) so that it can go into tests/fuzz/regressions with its fix.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in clang libclang-rt-14-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --preset fuzz
cmake --build --preset fuzz

build=build/fuzz/tests/fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"

# The seeds and every past crasher first: a regression shows here with its report.
if ! "$build/qvr_fuzz_replay" tests/fuzz/corpus tests/fuzz/regressions >"$work/replay.log" 2>&1; then
  tail -n 60 "$work/replay.log"
  echo "a committed fuzz input fails" >&2
  exit 1
fi
tail -n 1 "$work/replay.log"

status=0
"$build/qvr_fuzz" -max_total_time=150 -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -timeout=10 -dict=tests/fuzz/qvr.dict -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" tests/fuzz/corpus tests/fuzz/regressions || status=$?

found=0
for artifact in "$work"/artifacts/*; do
  [ -e "$artifact" ] || continue
  found=1
  echo "== fuzzer finding: $(basename "$artifact") ($(stat -c %s "$artifact") bytes), base64:"
  base64 -w 100 "$artifact"
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzzing failed (status $status)" >&2
  exit 1
fi
echo "fuzzing found nothing"
