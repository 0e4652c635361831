#!/usr/bin/env bash
# The Windows executable: cross-built with MinGW-w64, the whole suite run under Wine, then the
# release ZIP built and checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in g++-mingw-w64-x86-64-posix wine wine64 googletest \
  libcli11-dev nlohmann-json3-dev robin-map-dev; do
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

# The package must hold both programs, the README and the licence.
rm -f build/windows/qvrconv-*.zip
(cd build/windows && cpack -G ZIP)
package="$(ls build/windows/qvrconv-*.zip)"
listing="$(cmake -E tar tf "$package")"
for member in qvrconv.exe qvr.exe README.md LICENSE; do
  if ! grep -q "/${member}\$" <<<"$listing"; then
    echo "$package lacks $member" >&2
    exit 1
  fi
done

# The packaged program runs on its own: no runtime DLL may be needed beside it.
if x86_64-w64-mingw32-objdump -p build/windows/qvrconv.exe | grep -iE "DLL Name: (libstdc|libgcc|libwinpthread)"; then
  echo "qvrconv.exe is not linked statically" >&2
  exit 1
fi
unpacked="$(mktemp -d)"
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$package")
output="$(cd "$unpacked" && wine "$(find . -name qvrconv.exe)" </dev/null 2>&1)"
rm -rf "$unpacked"
if ! grep -q "All operations complete." <<<"$output"; then
  echo "the packaged qvrconv.exe did not run: $output" >&2
  exit 1
fi
echo "Windows package: $package"
