#!/bin/bash
# Builds the Windows libraries Slabwright needs from Debian's source
# packages, with mingw-w64, into a cache outside the clone keyed by the
# packages' versions and by this script and the toolchain file, and prints
# the prefix they are in. A later run with the same key only prints it.
#   shared: Tcl, Tk (DLLs), tkdnd (its Tcl package, a DLL)
#   static: zlib, libpng, libjpeg-turbo, giflib, libtiff (zlib + jpeg), libwebp
#           (+ demux; + mux, with which the tests write their pictures)
# Also copies GoogleTest's source and stb's headers from Debian's binary
# packages, which the cross build compiles or includes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
toolchain=$root/cmake/mingw-w64.cmake
jobs=${SLABWRIGHT_JOBS:-8}
host=x86_64-w64-mingw32
packages=(tcl8.6 tk8.6 tkdnd zlib libpng1.6 libjpeg-turbo giflib tiff libwebp)

"$here/sources.sh" >&2
cache=${XDG_CACHE_HOME:-$HOME/.cache}/slabwright-windows
mkdir -p "$cache/sources"
cd "$cache/sources"

# Each package at the newest version whose files the archive serves (a
# security update's source may be missing where its binaries are not).
fetch() {
  local version
  for version in $(apt-cache showsrc --only-source "$1" | awk '/^Version:/ { print $2 }' | sort -ruV); do
    local dsc=$1_${version#*:}.dsc
    # A version fetched whole before is here.
    if [[ -e $dsc.fetched ]] || { apt-get source --download-only -qq "$1=$version" >/dev/null 2>&1 && touch "$dsc.fetched"; }; then
      echo "$dsc"
      return
    fi
  done
  echo "windows/deps.sh: the archive serves no source of $1" >&2
  return 1
}
dscs=$(for p in "${packages[@]}"; do fetch "$p"; done | sort)
# The versions, this script and the toolchain name the build.
key=$( { echo "$dscs"; cat "$here/deps.sh" "$toolchain"; dpkg-query -W -f='${Version}\n' g++-mingw-w64-x86-64-posix libgtest-dev libstb-dev; } | sha256sum | cut -c1-16)
prefix=$cache/$key
if [[ -e $prefix/.complete ]]; then echo "$prefix"; exit 0; fi

echo "windows/deps.sh: building the Windows libraries into $prefix" >&2
work=$cache/$key.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/licences"
trap 'rm -rf "$work"' EXIT

# Unpacks a source package with Debian's patches applied; prints its folder.
unpack() {
  local dsc
  dsc=$(grep "^$1_" <<<"$dscs")
  (cd "$work" && dpkg-source --no-check -x "$cache/sources/$dsc" "$1" >/dev/null)
  if [[ -e $work/$1/debian/copyright ]]; then cp "$work/$1/debian/copyright" "$prefix/licences/$1.copyright"; fi
  echo "$work/$1"
}

cmakebuild() {  # source folder, then options
  local src=$1; shift
  cmake -S "$src" -B "$src/build-win" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSLABWRIGHT_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$src/build-win" -j"$jobs" >/dev/null
  cmake --install "$src/build-win" >/dev/null
}

# zlib: static for our own use, and as the DLL Tcl links against in place
# of the prebuilt one Tcl's source carries.
src=$(unpack zlib)
(
  cd "$src"
  CHOST=$host CC=$host-gcc-posix ./configure --static --prefix="$prefix" >/dev/null
  make -j"$jobs" install >/dev/null
  $host-gcc-posix -shared -o zlib1.dll -Wl,--whole-archive libz.a -Wl,--no-whole-archive \
    -Wl,--out-implib,libz.dll.a -static-libgcc
)
(
  src=$(unpack tcl8.6)
  cp "$work/zlib/zlib1.dll" "$work/zlib/libz.dll.a" "$src/compat/zlib/win64/"
  cd "$src/win"
  ./configure --host=$host --enable-64bit --prefix="$prefix" >/dev/null
  make -j"$jobs" >/dev/null
  make install >/dev/null
  src=$(unpack tk8.6)
  cd "$src/win"
  ./configure --host=$host --enable-64bit --prefix="$prefix" --with-tcl="$work/tcl8.6/win" >/dev/null
  make -j"$jobs" >/dev/null
  make install >/dev/null
  src=$(unpack tkdnd)
  cd "$src"
  ./configure --host=$host --prefix="$prefix" --with-tcl="$work/tcl8.6/win" --with-tk="$work/tk8.6/win" >/dev/null
  make -j"$jobs" >/dev/null
  make install >/dev/null
) &
(
  src=$(unpack libpng1.6)
  cmakebuild "$src" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
) &
(
  src=$(unpack libjpeg-turbo)
  cmakebuild "$src" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON
  src=$(unpack tiff)
  cmakebuild "$src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Djpeg=ON -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
    -DZLIB_ROOT="$prefix" -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
) &
(
  src=$(unpack giflib)
  cd "$src"
  make -j"$jobs" CC=$host-gcc-posix AR=$host-ar libgif.a >/dev/null
  mkdir -p "$prefix/include" "$prefix/lib"
  cp gif_lib.h "$prefix/include/"
  cp libgif.a "$prefix/lib/"
) &
(
  src=$(unpack libwebp)
  cmakebuild "$src" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
) &
for job in $(jobs -p); do wait "$job"; done

# Tcl's Windows build writes no pkg-config file; the program finds Tk (and
# Tcl under it) through this one, in the -L/-l form that keeps the link order.
cat >"$prefix/lib/pkgconfig/tk.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: Tk
Description: Tk and Tcl 8.6, as DLLs
Version: $(sed -n "s/^TK_VERSION=.\(.*\)./\1/p" "$prefix/lib/tkConfig.sh")$(sed -n "s/^TK_PATCH_LEVEL='\(.*\)'/\1/p" "$prefix/lib/tkConfig.sh")
Libs: -L\${libdir} -ltk86 -ltcl86
Cflags: -I\${includedir}
PC

# Header-only stb and GoogleTest's source, from the machine's Debian packages.
mkdir -p "$prefix/include/stb"
cp /usr/include/stb/stb_image.h /usr/include/stb/stb_image_write.h "$prefix/include/stb/"
cp /usr/share/doc/libstb-dev/copyright "$prefix/licences/stb.copyright"
cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=ON >/dev/null
cmake --build "$work/googletest" -j"$jobs" >/dev/null
cmake --install "$work/googletest" >/dev/null
cp /usr/share/doc/libgtest-dev/copyright "$prefix/licences/googletest.copyright"
touch "$prefix/.complete"
# Builds under other keys are of other versions or scripts: only this one stays.
find "$cache" -mindepth 1 -maxdepth 1 -type d -regextype egrep -regex '.*/[0-9a-f]{16}' ! -name "$key" \
  -exec rm -rf {} +
echo "$prefix"
