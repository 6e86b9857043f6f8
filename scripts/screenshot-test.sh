#!/usr/bin/env bash
# Takes a picture of the main window while a read test runs: the rate graph with its
# curve, the two readouts and the running test's fields (for the README).
# Usage: scripts/screenshot-test.sh [OUTPUT.png]   (default: docs/main-window-test.png)
# The curve grows by one pixel column per 500 ms: the picture is taken after
# VELMORA_SCREENSHOT_DELAY seconds (default 45), while the test still runs.
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=$(realpath -m "${1:-$velmora_root/docs/main-window-test.png}")
delay=${VELMORA_SCREENSHOT_DELAY:-45}
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"

# The same sample file as run.sh's demonstration.
sample="$build_root/demo/sample.bin"
mkdir -p "$build_root/demo"
if [ "$(stat -c %s "$sample" 2>/dev/null || echo 0)" != 268435456 ]; then
  head -c 268435456 /dev/urandom >"$sample"
fi

VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT
"$win_build/wine-run" "$win_build/bin/velmora.exe" /r /z "$(winepath -w "$sample")" /t $((delay + 60)) \
  </dev/null >/dev/null 2>&1 &
sleep "$delay"
raw=$(mktemp --suffix=.png)
import -display "$DISPLAY" -window root "$raw"
# The virtual desktop is one colour around the dialog: trim it away.
convert "$raw" -crop 1024x768+0+0 +repage -fuzz 2% -trim +repage "$out"
rm -f "$raw"
echo "saved $out"
