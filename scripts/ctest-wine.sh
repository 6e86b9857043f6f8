#!/usr/bin/env bash
# Runs ctest on the Windows tree under Wine, with a private screen and a warm
# wineserver, without rebuilding everything: for quick rounds while developing.
# Usage: scripts/ctest-wine.sh [ctest arguments]   e.g. scripts/ctest-wine.sh -R win.engine
# Honours VELMORA_BUILD_ROOT like test.sh.
set -uo pipefail
source "$(dirname "$0")/common.sh"
cmake --build "$win_build" || exit 1
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix" || exit 1
VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT
ctest --test-dir "$win_build" --output-on-failure "$@"
