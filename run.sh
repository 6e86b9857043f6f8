#!/usr/bin/env bash
# Sets up the machine, builds velmora.exe and runs it under Wine.
# Usage: ./run.sh [switches]   (the switches are the program's own, e.g. ./run.sh /r /t 10)
# With no switches and no DISPLAY it runs the demonstration: an unattended read test of a
# sample file, printing the program's own console line and where its log is.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

"$velmora_root/scripts/install-deps.sh"
velmora_configure_and_build_win
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix"

demo=0
own_screen=0
if [ -z "${DISPLAY:-}" ]; then
  own_screen=1
  if [ "$#" -eq 0 ]; then
    demo=1
  else
    echo "No DISPLAY: running on a private virtual screen; a screenshot is saved to build/last-run.png after 5 s."
  fi
fi
velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT

if [ "$demo" = 1 ]; then
  sample="$build_root/demo/sample.bin"
  log="$build_root/demo/Velmora Log.txt"
  mkdir -p "$build_root/demo"
  if [ "$(stat -c %s "$sample" 2>/dev/null || echo 0)" != 268435456 ]; then
    head -c 268435456 /dev/urandom >"$sample"
  fi
  rm -f "$log" "$build_root/demo/console.txt"
  echo "Demonstration: a 5 s unattended read test of a 256 MiB sample file"
  echo "  velmora.exe /r /z \"$(winepath -w "$sample")\" /t 5 /x /l \"$(winepath -w "$log")\""
  set +e
  timeout 120 "$win_build/wine-run" "$win_build/bin/velmora.exe" /r /z "$(winepath -w "$sample")" /t 5 /x \
    /l "$(winepath -w "$log")" >"$build_root/demo/console.txt" 2>/dev/null </dev/null
  code=$?
  set -e
  tr -d '\r' <"$build_root/demo/console.txt"
  echo "Result log: $log"
  echo "velmora.exe exited with code $code"
  exit "$code"
fi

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
