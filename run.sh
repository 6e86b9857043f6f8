#!/usr/bin/env bash
# Sets up the machine, builds velmora.exe and runs it under Wine.
# Usage: ./run.sh [switches]   (the switches are the program's own, e.g. ./run.sh /r /t 10)
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

"$velmora_root/scripts/install-deps.sh"
velmora_configure_and_build_win
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"

own_screen=0
if [ -z "${DISPLAY:-}" ]; then
  own_screen=1
  echo "No DISPLAY: running on a private virtual screen; a screenshot is saved to build/last-run.png after 5 s."
fi
velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT

set +e
"$win_build/wine-run" "$win_build/bin/velmora.exe" "$@" &
program=$!
if [ "$own_screen" = 1 ]; then
  sleep 5
  import -display "$DISPLAY" -window root "$build_root/last-run.png" 2>/dev/null || true
fi
wait "$program"
code=$?
echo "velmora.exe exited with code $code"
exit "$code"
