# Shared by run.sh and test.sh: build trees, Wine prefix, virtual screen.
# Sourced, not run.

velmora_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# VELMORA_BUILD_ROOT lets several checkouts or sessions build side by side.
build_root="${VELMORA_BUILD_ROOT:-$velmora_root/build}"
win_build="$build_root/win"
native_build="$build_root/native"
# VELMORA_WINEPREFIX picks another prefix, e.g. one set to another DPI.
wine_prefix="${VELMORA_WINEPREFIX:-$win_build/wineprefix}"

velmora_configure_and_build_win() {
  cmake -S "$velmora_root" -B "$win_build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$velmora_root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$win_build" -- -k 0
}

velmora_configure_and_build_native() {
  cmake -S "$velmora_root" -B "$native_build" -G Ninja >/dev/null
  cmake --build "$native_build" -- -k 0
}

# Starts a private Xvfb unless a display is given; exports DISPLAY.
velmora_start_screen() {
  if [ -n "${DISPLAY:-}" ] && [ "${VELMORA_OWN_SCREEN:-0}" != 1 ]; then
    return 0
  fi
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" </dev/null >/dev/null 2>&1 &
  velmora_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
}

# A persistent wineserver with its output detached, so that ctest does not wait on
# pipes inherited by the server. The server puts itself in the background, so it is
# certainly up, and shared by every later Wine process, once this returns.
velmora_start_wineserver() {
  export WINEPREFIX="$wine_prefix" WINEDEBUG=-all LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  wineserver -p </dev/null >/dev/null 2>&1
  # Wine's helper services start with the first program and inherit its pipes; start
  # them here, detached, so that no test run waits on a pipe a service still holds.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

velmora_stop_session() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "${velmora_xvfb_pid:-}" ]; then
    kill "$velmora_xvfb_pid" 2>/dev/null || true
  fi
}
