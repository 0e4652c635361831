#!/usr/bin/env bash
# The web page: build the site with emscripten, compare its core under node with the native
# programs on the fuzz corpus, the regressions and large files (outcome, output bytes, console
# lines, reasons, the JSON form and what it builds), then drive the system Chromium through
# playwright-core against the site served on 127.0.0.1, and print the page's speed and memory on
# the benchmark's large skin-heavy file beside the native programs. Screenshots stay in
# build/web/screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
started=$SECONDS

missing=()
for package in emscripten chromium nlohmann-json3-dev libfmt-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# fflate, playwright-core and axe-core at the versions the lock file pins; playwright-core brings
# no browser and downloads none.
(cd web && npm ci --no-audit --no-fund)

cmake --workflow --preset web

# The native side: the programs of the default build (CI's run has built them already) and the
# benchmark's workload generator, which makes the large files.
[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target qvrconv qvr qvr_bench

inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
cp examples/sample.qvr tests/fuzz/corpus/skin.qvr tests/fuzz/corpus/version2.qvr "$inputs/"
cp tests/fuzz/regressions/SkinSlotCount.qvr "$inputs/broken.qvr"
cp tests/fuzz/regressions/ColIDTblEndingInATagOfAnUnknownType.qvr "$inputs/no-second-run.qvr"
build/default/bench/qvr_bench --generate skin-heavy 300000 "$inputs/large.qvr"
build/default/bench/qvr_bench --generate minimal-tags 5000 "$inputs/many-tags.qvr"
# The benchmark's large skin-heavy file, at its full size, for the measurements.
build/default/bench/qvr_bench --generate skin-heavy 1400000 "$inputs/big.qvr"
build/default/bench/qvr_bench --generate skin-heavy 100000 "$inputs/mesh-100k.qvr"

node web/tests/compare.mjs build/web/site build/default tests/fuzz/corpus tests/fuzz/regressions \
  examples/sample.qvr "$inputs/large.qvr" "$inputs/many-tags.qvr"

rm -rf build/web/screenshots
node web/tests/browser.mjs build/web/site build/default "$inputs" build/web/screenshots

echo "web step: $((SECONDS - started)) s; screenshots in build/web/screenshots"
