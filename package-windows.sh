#!/bin/bash
# Builds the Windows package, dist/slabwright-windows-x64.zip: one folder
# holding slabwright.exe, the DLLs it needs, Tcl's, Tk's and tkdnd's script
# folders in lib/, and the licences of what it ships. Installs what is
# missing with apt-get; the libraries are built from Debian's source
# packages once and kept in ${XDG_CACHE_HOME:-~/.cache}/slabwright-windows.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
./deps.sh windows

# Wine in a scratch prefix of its own, gone with everything it started at the end.
if [[ -z ${SLABWRIGHT_WINEPREFIX_KEPT:-} ]]; then
  export WINEPREFIX=$(mktemp -d /tmp/slabwright-wine.XXXXXX)
  trap 'WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fi
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# One server for the whole build, ended with the prefix (one already
# running for it does as well), and the prefix made before the build's
# parallel steps start Wine: two of them making it at once can hang one.
wineserver -p || true
wineboot -i >/dev/null 2>&1

windows/build.sh "$root/build-win"
prefix=$(cat build-win/windows-prefix)

stage=dist/slabwright
rm -rf "$stage" dist/slabwright-windows-x64.zip
mkdir -p "$stage/lib" "$stage/licences"
x86_64-w64-mingw32-strip -o "$stage/slabwright.exe" build-win/slabwright.exe
cp "$prefix/bin/tcl86.dll" "$prefix/bin/tk86.dll" "$prefix/bin/zlib1.dll" "$stage/"
cp -r "$prefix/lib/tcl8.6" "$prefix/lib/tcl8" "$prefix/lib/tk8.6" "$prefix/lib/tkdnd2.6" "$stage/lib/"
rm -rf "$stage/lib/tk8.6/demos"
for f in "$prefix"/licences/*.copyright; do
  case $(basename "$f") in googletest.*) continue ;; esac  # only the tests use it
  cp "$f" "$stage/licences/"
done
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64.copyright"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.copyright"
(cd dist && zip -qr -X slabwright-windows-x64.zip slabwright)
echo "wrote dist/slabwright-windows-x64.zip ($(stat -c %s dist/slabwright-windows-x64.zip) bytes)"
