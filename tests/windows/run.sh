#!/bin/bash
# The Windows tests, after the Linux ones: the package built as
# package-windows.sh builds it, the unit suites under Wine through CTest,
# then the program from the zip, unpacked into an empty folder, on Xvfb.
# Wine runs in a scratch prefix of this run, and nothing of it is left.
# Needs the Linux build in build/ (the reference conversion, wmclose).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export WINEPREFIX=$(mktemp -d /tmp/slabwright-wine.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SLABWRIGHT_WINEPREFIX_KEPT=1
status=0
# Builds in this prefix, which it makes first, and keeps its server:
# eight suites starting a server and a prefix at once now and then lose
# the race.
./package-windows.sh
(cd build-win && ctest --output-on-failure --no-tests=error -j8) || status=1
# The program then starts Wine's desktop anew, on its own X server.
wineserver -k
wineserver -w
cmake --build build -j8 --target convertref wmclose >/dev/null
python3 tests/windows/wine_app.py --zip dist/slabwright-windows-x64.zip \
  --reference build/tests/windows/convertref --wmclose build/tests/app/wmclose \
  --icon build-win/frontend/slabwright.ico || status=1
exit $status
