#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine, and builds the
# cross libraries (libtiff, GoogleTest for mingw) into a cache folder outside the tree.
# Idempotent: a second run only checks.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${QLX7K1_CACHE:-$HOME/.cache/qlx7k1}
toolchain=$root/cmake/mingw-toolchain.cmake
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

packages=(
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 fonts-wine xvfb xauth x11-apps imagemagick libtiff-tools
  cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev dpkg-dev
  clang libclang-rt-14-dev
  libvips-tools
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

add_source_entries() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  local list=/etc/apt/sources.list.d/qlx7k1-deb-src.sources
  if [ ! -f "$list" ]; then
    # deb-src twin of the system's Debian entries, for the tiff source package.
    $sudo tee "$list" >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fi
}

install_packages() {
  local need
  need=$(missing_packages)
  [ -z "$need" ] && return 0
  add_source_entries
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need
}

build_libtiff() {
  local prefix=$cache/mingw
  [ -f "$prefix/lib/libtiff.a" ] && return 0
  add_source_entries
  if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q Sources; then
    $sudo apt-get update -qq
  fi
  local work=$cache/tiff-src
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source --download-only tiff >/dev/null 2>&1 || apt-get source --download-only tiff)
  (cd "$work" && dpkg-source -x --no-check ./*.dsc src >/dev/null)
  cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dcxx=OFF >/dev/null
  cmake --build "$work/build" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
}

build_googletest() {
  local prefix=$cache/mingw
  [ -f "$prefix/lib/libgtest.a" ] && return 0
  local work=$cache/gtest-build
  rm -rf "$work"
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
}

install_packages
build_libtiff
build_googletest
echo "bootstrap: ready (cache $cache)"
