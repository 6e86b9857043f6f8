#!/usr/bin/env bash
# Takes a picture of the standard suite's results dialog under Wine on a private virtual
# screen: the program runs the read-only suite of a sample file from its command line (one
# second per cell), a small helper (built here with MinGW-w64) waits for the results, and
# the dialog is cut out of the screen.
# Usage: scripts/screenshot-suite.sh [OUTPUT.png]   (default: docs/suite-results.png)
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=$(realpath -m "${1:-$velmora_root/docs/suite-results.png}")
exe="$win_build/bin/velmora.exe"
[ -x "$exe" ] || { echo "build velmora.exe first (velmora_configure_and_build_win)" >&2; exit 1; }

work=$(mktemp -d)
# The helper waits for the results dialog and prints its rectangle on the screen as
# "width height left top"; nothing when it does not come.
cat > "$work/wait_results.cpp" <<'CPP'
#include <windows.h>
#include <cstdio>

int main() {
    for (int i = 0; i < 1200; ++i) {
        HWND results = FindWindowW(L"#32770", L"\u57fa\u51c6\u5957\u4ef6\u7ed3\u679c");  // the dialog's caption
        if (results && IsWindowVisible(results)) {
            Sleep(1000);  // let it paint
            RECT r;
            GetWindowRect(results, &r);
            printf("%ld %ld %ld %ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
CPP
x86_64-w64-mingw32-g++ -O1 -static -o "$work/wait_results.exe" "$work/wait_results.cpp"
truncate -s 64M "$work/sample.bin"

"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"
VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap 'velmora_stop_session; rm -rf "$work"' EXIT
"$win_build/wine-run" "$exe" /suite /readonly /z "Z:${work//\//\\}\\sample.bin" /t 1 /warmup 0 </dev/null >/dev/null 2>&1 &
geometry=$("$win_build/wine-run" "$work/wait_results.exe" </dev/null 2>/dev/null | tr -d '\r')
read -r width height left top <<<"$geometry" || true
if [ -z "${top:-}" ]; then
  echo "the results dialog did not open" >&2
  exit 1
fi
raw="$work/screen.png"
import -display "$DISPLAY" -window root "$raw"
# The virtual desktop sits at the screen's top left corner, so its coordinates are the
# screen's.
mkdir -p "$(dirname "$out")"
convert "$raw" -crop "${width}x${height}+${left}+${top}" +repage "$out"
echo "saved $out"
