#!/usr/bin/env bash
# Takes a picture of the About box under Wine on a private virtual screen: the program is
# started, its About button pressed by a small helper (built here with MinGW-w64), and the
# box cut out of the screen.
# Usage: scripts/screenshot-about.sh [OUTPUT.png]   (default: docs/about-box.png)
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=$(realpath -m "${1:-$velmora_root/docs/about-box.png}")
exe="$win_build/bin/velmora.exe"
[ -x "$exe" ] || { echo "build velmora.exe first (velmora_configure_and_build_win)" >&2; exit 1; }

work=$(mktemp -d)
# The helper presses About in the running program, waits for the box and prints the box's
# rectangle on the screen as "width height left top"; nothing when either window is missing.
cat > "$work/press_about.cpp" <<'CPP'
#include <windows.h>
#include <cstdio>

static HWND WaitForCaption(const wchar_t* caption) {
    for (int i = 0; i < 300; ++i) {
        HWND window = FindWindowW(L"#32770", caption);
        if (window && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

int main() {
    HWND main = WaitForCaption(L"Velmora ");
    if (!main) return 1;
    for (int i = 0; i < 300 && !IsWindowEnabled(GetDlgItem(main, 1008)); ++i) Sleep(100);  // drive scan
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(1011, BN_CLICKED), (LPARAM)GetDlgItem(main, 1011));
    HWND about = WaitForCaption(L"About ");
    if (!about) return 1;
    Sleep(1000);  // let it paint
    RECT r;
    GetWindowRect(about, &r);
    printf("%ld %ld %ld %ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
    return 0;
}
CPP
x86_64-w64-mingw32-g++ -O1 -static -o "$work/press_about.exe" "$work/press_about.cpp"

"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"
VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap 'velmora_stop_session; rm -rf "$work"' EXIT
"$win_build/wine-run" "$exe" </dev/null >/dev/null 2>&1 &
geometry=$("$win_build/wine-run" "$work/press_about.exe" </dev/null 2>/dev/null | tr -d '\r')
read -r width height left top <<<"$geometry" || true
if [ -z "${top:-}" ]; then
  echo "the About box did not open" >&2
  exit 1
fi
raw="$work/screen.png"
import -display "$DISPLAY" -window root "$raw"
# The virtual desktop sits at the screen's top left corner, so its coordinates are the
# screen's.
mkdir -p "$(dirname "$out")"
convert "$raw" -crop "${width}x${height}+${left}+${top}" +repage "$out"
echo "saved $out"
