#!/usr/bin/env bash
# The conversion benchmark, once at a small size, so that it keeps working. Its ratios are not
# checked here (a shared CI machine times nothing reliably): only a failed run fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset default
cmake --build --preset default --target qvr_bench
build/default/bench/qvr_bench --size small --runs 1
