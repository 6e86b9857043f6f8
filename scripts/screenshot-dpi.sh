#!/usr/bin/env bash
# Takes the picture of scripts/screenshot-test.sh (the main window during a read test) with
# Wine set to another DPI, in a prefix of its own beside the usual one.
# Usage: scripts/screenshot-dpi.sh DPI [OUTPUT.png]   (default: docs/main-window-DPIdpi.png)
# e.g. scripts/screenshot-dpi.sh 144 for 150 %; 96 is the usual 100 %.
set -euo pipefail
source "$(dirname "$0")/common.sh"
dpi=${1:?"usage: $0 DPI [OUTPUT.png]"}
out=$(realpath -m "${2:-$velmora_root/docs/main-window-${dpi}dpi.png}")
prefix="$win_build/wineprefix-${dpi}dpi"
"$velmora_root/scripts/prepare-prefix.sh" "$prefix" "$dpi"
VELMORA_WINEPREFIX="$prefix" VELMORA_SCREENSHOT_DELAY="${VELMORA_SCREENSHOT_DELAY:-20}" \
  "$velmora_root/scripts/screenshot-test.sh" "$out"
