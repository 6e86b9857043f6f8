#!/usr/bin/env bash
# Takes a picture of the main window under Wine on a private virtual screen.
# Usage: scripts/screenshot.sh OUTPUT.png [switches for the program]
set -euo pipefail
source "$(dirname "$0")/common.sh"
out=$(realpath -m "$1")
shift
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"
VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT
"$win_build/wine-run" "$win_build/bin/velmora.exe" "$@" </dev/null >/dev/null 2>&1 &
sleep "${VELMORA_SCREENSHOT_DELAY:-6}"
raw=$(mktemp --suffix=.png)
import -display "$DISPLAY" -window root "$raw"
# The virtual desktop is one colour around the dialog: trim it away, keep a margin.
convert "$raw" -crop 1024x768+0+0 +repage -fuzz 2% -trim +repage -bordercolor white -border 0 "$out"
rm -f "$raw"
echo "saved $out"
