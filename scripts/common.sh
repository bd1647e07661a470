# Shared by the README commands: where things are and how the trees are built.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QLX7K1_BUILD:-$root/build}
cache=${QLX7K1_CACHE:-$HOME/.cache/qlx7k1}
jobs=$(nproc)

configure_and_build() {  # folder, extra cmake arguments...
  local folder=$1
  shift
  configure_and_build_project "$root" "$folder" "$@"
}

configure_and_build_project() {  # source folder, build folder, extra cmake arguments...
  local source=$1 folder=$2
  shift 2
  if [ ! -f "$folder/build.ninja" ]; then
    cmake -S "$source" -B "$folder" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$folder" -j "$jobs"
}

build_windows_tree() {
  configure_and_build "$build/mingw" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
    -DQLX_CACHE="$cache/mingw"
}

# The build tree's Wine prefix, created on first use. Programs run in a Wine virtual
# desktop: without a window manager under Xvfb, every top-level window that closes
# would otherwise wait two seconds for one.
prepare_wine_prefix() {
  export WINEPREFIX=$build/mingw/wineprefix
  export WINEDEBUG=-all
  export FONTCONFIG_FILE=$root/scripts/wine-fonts.conf
  # A prefix keeps the font list it was made with: make it again when the fonts change,
  # or when a run without the fonts file registered the system's own fonts in it.
  local fonts
  fonts=$(cat "$FONTCONFIG_FILE"; ls /usr/share/wine/fonts 2>/dev/null)
  if [ -f "$WINEPREFIX/system.reg" ] && { [ "$fonts" != "$(cat "$WINEPREFIX/fonts.stamp" 2>/dev/null)" ] ||
    grep -qF 'Z:\\usr\\share\\fonts\\' "$WINEPREFIX/system.reg"; }; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  local settings=$root/scripts/wine-desktop.reg
  if ! cmp -s "$settings" "$WINEPREFIX/desktop-settings.reg"; then
    wine regedit /S "$settings" >/dev/null 2>&1
    wineserver -w
    cp "$settings" "$WINEPREFIX/desktop-settings.reg"
  fi
  printf '%s' "$fonts" >"$WINEPREFIX/fonts.stamp"
}

# Runs a command inside a private X server unless one is already provided.
in_x_server() {
  if [ -n "${QLX7K1_IN_X:-}" ]; then
    "$@"
  else
    QLX7K1_IN_X=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  fi
}
