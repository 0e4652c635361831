#!/usr/bin/env bash
# The Windows executable: cross-built with MinGW-w64, the whole suite run under Wine, then the
# release ZIP built and checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in g++-mingw-w64-x86-64-posix wine wine64 googletest libcli11-dev \
  nlohmann-json3-dev libfmt-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A prefix of our own (never ~/.wine), quiet, and no debugger: a crashing test must fail.
WINEPREFIX="$(mktemp -d)"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d
stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
# Wine's background processes inherit the first caller's streams: start them detached from ours,
# or they hold ctest's pipes open until a timeout.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

cmake --preset windows
cmake --build --preset windows
ctest --preset windows --timeout 120 </dev/null

# The package is for Windows users: exactly these files, in one top-level folder, the text
# files with Windows line ends. A new program or file in the package is one more entry here.
package_members=(qvrconv.exe qvr.exe README.txt LICENSE.txt sample.qvr io_scene_qvr.zip)
rm -f build/windows/qvrconv-*.zip
(cd build/windows && cpack -G ZIP)
package="$(ls build/windows/qvrconv-*.zip)"
listing="$(cmake -E tar tf "$package" | grep -v '/$' | sed 's|^[^/]*/||' | sort)"
expected="$(printf '%s\n' "${package_members[@]}" | sort)"
if [ "$listing" != "$expected" ]; then
  echo "$package holds:" $listing "instead of:" $expected >&2
  exit 1
fi
unpacked="$(mktemp -d)"
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$package")
# The Blender add-on inside it: one folder, the pure-Python package with qvr.exe, no extension
# built for a Python of this machine.
addon_listing="$(cmake -E tar tf "$(find "$unpacked" -name io_scene_qvr.zip)" | grep -v '/$' | sort)"
for member in io_scene_qvr/__init__.py io_scene_qvr/qvr/__init__.py io_scene_qvr/qvr/_program.py \
  io_scene_qvr/qvr/qvr.exe; do
  if ! grep -qx "$member" <<<"$addon_listing" || grep -qvE '^io_scene_qvr/' <<<"$addon_listing" ||
    grep -qE '\.(so|pyd)$' <<<"$addon_listing"; then
    echo "io_scene_qvr.zip in $package holds:" $addon_listing >&2
    exit 1
  fi
done
for text in README.txt LICENSE.txt; do
  file="$(find "$unpacked" -name "$text")"
  if [ "$(grep -c $'\r$' "$file")" -ne "$(wc -l <"$file")" ]; then
    echo "$text in $package has lines without Windows line ends" >&2
    exit 1
  fi
done

# The packaged programs run on their own: no runtime DLL may be needed beside them.
for program in qvrconv.exe qvr.exe; do
  if x86_64-w64-mingw32-objdump -p "build/windows/$program" |
    grep -iE "DLL Name: (libstdc|libgcc|libwinpthread)"; then
    echo "$program is not linked statically" >&2
    exit 1
  fi
done
# Run as a user would after unpacking: it converts the bundled sample beside it.
folder="$(find "$unpacked" -name qvrconv.exe -printf '%h')"
status=0
output="$(cd "$folder" && wine ./qvrconv.exe </dev/null 2>&1)" || status=$?
if [ "$status" -ne 0 ] || ! grep -q "All operations complete." <<<"$output" ||
  [ ! -s "$folder/sample_reformat.qvr" ]; then
  echo "the packaged qvrconv.exe did not convert its sample (exit status $status): $output" >&2
  exit 1
fi
# qvr.exe beside it expands the wildcard itself, as no shell does on Windows, and recognises the
# output as version 2.
expected_check="sample.qvr: version 1, converts (1 tag not carried over: SimMesh_Wind)
sample_reformat.qvr: version 2, reads
1 to convert, 1 already version 2, 0 failed"
status=0
output="$(cd "$folder" && wine ./qvr.exe check '*.qvr' </dev/null 2>&1 | tr -d '\r')" || status=$?
if [ "$status" -ne 0 ] || [ "$output" != "$expected_check" ]; then
  echo "the packaged qvr.exe did not check the folder (exit status $status): $output" >&2
  exit 1
fi
# qvr.exe there dumps the sample, builds it back to what qvrconv.exe wrote, builds an edit of
# it and tells the difference the edit made.
json_check() {
  cd "$folder"
  wine ./qvr.exe dump sample.qvr -o sample.json </dev/null >/dev/null 2>&1 &&
    wine ./qvr.exe build sample.json -o built.qvr </dev/null >/dev/null 2>&1 &&
    cmp -s built.qvr sample_reformat.qvr &&
    sed 's/"meshName": "cape"/"meshName": "cloak"/' sample.json >edited.json &&
    wine ./qvr.exe build edited.json -o edited.qvr </dev/null >/dev/null 2>&1 || return 1
  local differences=0
  differences="$(wine ./qvr.exe diff built.qvr edited.qvr </dev/null 2>&1)" && return 1
  grep -q '/meshes/0/meshName: "cape" -> "cloak"' <<<"$differences"
}
if ! (json_check); then
  echo "the packaged qvr.exe did not dump, edit and build its sample" >&2
  exit 1
fi
rm -rf "$unpacked"
echo "Windows package: $package"
