#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the portable logic natively
# (AddressSanitizer, UndefinedBehaviorSanitizer), then every Windows test binary under Wine.
set -uo pipefail
source "$(dirname "$0")/scripts/common.sh"

"$velmora_root/scripts/install-deps.sh" || exit 1
velmora_configure_and_build_native || exit 1
velmora_configure_and_build_win || exit 1
"$velmora_root/scripts/prepare-prefix.sh" "$wine_prefix" || exit 1

VELMORA_OWN_SCREEN=1 velmora_start_screen
velmora_start_wineserver
trap velmora_stop_session EXIT

results="$build_root/test-results"
rm -rf "$results"
mkdir -p "$results"
status=0
GTEST_OUTPUT="xml:$results/" ctest --test-dir "$native_build" --output-on-failure || status=1
# The Windows binaries see the same folder through Wine's Z: drive.
GTEST_OUTPUT="xml:Z:${results//\//\\}\\" ctest --test-dir "$win_build" --output-on-failure -j2 || status=1

python3 "$velmora_root/scripts/summarise-tests.py" "$results" || status=1
exit $status
