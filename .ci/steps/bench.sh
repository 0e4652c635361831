#!/usr/bin/env bash
# The conversion benchmark and the JSON form's, once at a small size, so that they keep working.
# Their ratios are not checked here (a shared CI machine times nothing reliably): only a failed run
# fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset default
cmake --build --preset default --target qvr_bench qvr_json_bench
build/default/bench/qvr_bench --size small --runs 1
build/default/bench/qvr_json_bench --size small --runs 1
