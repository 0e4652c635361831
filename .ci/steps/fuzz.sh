#!/usr/bin/env bash
# Fuzzing: build the libFuzzer targets with address and undefined-behaviour sanitizers (the
# whole conversion, each output's JSON form built back; and the build of JSON text, over mutated
# dumps), replay the committed corpora and every past crasher, then fuzz each for a bounded time. A crash, leak, out-of-memory or timeout fails CI; the failing input is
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
mkdir -p "$work/corpus" "$work/json-corpus" "$work/artifacts"

# The seeds and every past crasher first: a regression shows here with its report.
json_inputs=(tests/fuzz/json-corpus)
[ -d tests/fuzz/json-regressions ] && json_inputs+=(tests/fuzz/json-regressions)
if ! "$build/qvr_fuzz_replay" tests/fuzz/corpus tests/fuzz/regressions >"$work/replay.log" 2>&1 ||
  ! "$build/qvr_json_fuzz_replay" "${json_inputs[@]}" >>"$work/replay.log" 2>&1; then
  tail -n 60 "$work/replay.log"
  echo "a committed fuzz input fails" >&2
  exit 1
fi
grep '^replayed' "$work/replay.log"

status=0
"$build/qvr_fuzz" -max_total_time=150 -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -timeout=10 -dict=tests/fuzz/qvr.dict -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
  "$work/corpus" tests/fuzz/corpus tests/fuzz/regressions || status=$?
"$build/qvr_json_fuzz" -max_total_time=90 -max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -timeout=10 -dict=tests/fuzz/json.dict -artifact_prefix="$work/artifacts/json-" \
  -print_final_stats=1 "$work/json-corpus" "${json_inputs[@]}" || status=$?

found=0
for artifact in "$work"/artifacts/*; do
  [ -e "$artifact" ] || continue
  found=1
  # A finding of the JSON target (json-...) goes into tests/fuzz/json-regressions.
  echo "== fuzzer finding: $(basename "$artifact") ($(stat -c %s "$artifact") bytes), base64:"
  base64 -w 100 "$artifact"
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzzing failed (status $status)" >&2
  exit 1
fi
echo "fuzzing found nothing"
