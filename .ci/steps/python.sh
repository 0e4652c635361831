#!/usr/bin/env bash
# The Python package and the Blender add-on: build them with the python preset (which runs the
# package's tests under both backends, the native extension and the qvr program), then the
# add-on's tests in headless Blender under both backends.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in pybind11-dev python3-dev python3-numpy python3-pytest blender libcli11-dev libfmt-dev \
  nlohmann-json3-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake --workflow --preset python

# Blender takes its Python's home from PATH: the system's folders alone, so that another
# Python's folder ahead of them cannot lead it astray.
for backend in native program; do
  scripts="$(mktemp -d)"
  BLENDER_USER_SCRIPTS="$scripts" QVR_BACKEND="$backend" PATH=/usr/bin:/bin \
    blender -b --factory-startup --python-exit-code 1 --python blender/tests/test_addon.py -- \
    build/python/io_scene_qvr.zip examples/sample.qvr </dev/null 2>&1 | grep -v '^$'
  rm -rf "$scripts"
done

# The package's benchmark once at the small size (it fails only when a run fails): the workloads
# come from the default build's generator, which CI's run has built.
[ -f build/default/CMakeCache.txt ] || cmake --preset default
cmake --build --preset default --target qvr_bench
PYTHONPATH=build/python/site /usr/bin/python3 bench/python_bench.py --size small --runs 1 \
  --generator build/default/bench/qvr_bench --qvr build/python/qvr --blender /usr/bin/blender
