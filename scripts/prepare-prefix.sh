#!/usr/bin/env bash
# Creates a private Wine prefix and prepares it for the program: Chinese texts that render,
# a virtual desktop (captions drawn, exit codes kept), no window-manager stalls on Xvfb.
# Usage: prepare-prefix.sh PREFIX_DIR [DPI]   (idempotent; a stamp file marks a finished prefix)
# With DPI (e.g. 144 for 150 %), Wine gives every program started there that DPI.
set -euo pipefail
prefix=$(realpath -m "$1")
dpi="${2:-}"
stamp="$prefix/.velmora-prefix-v1${dpi:+-${dpi}dpi}"
[ -f "$stamp" ] && exit 0

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$prefix"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

# Debian's Wine does not load its own fonts unless they are in the prefix.
fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
for f in /usr/share/wine/fonts/*; do
  [ -e "$f" ] && ln -sf "$f" "$fonts/$(basename "$f")"
done
for f in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc; do
  [ -e "$f" ] && ln -sf "$f" "$fonts/$(basename "$f")"
done

reg=$(mktemp --suffix=.reg)
trap 'rm -f "$reg"' EXIT
cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
"Decorated"="Y"

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"SimSun"="WenQuanYi Micro Hei"
"NSimSun"="WenQuanYi Micro Hei"
"Microsoft YaHei"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
wine regedit /S "$(winepath -w "$reg")" </dev/null >/dev/null 2>&1
# A .reg file garbles multi-strings, so the font links go through reg add.
for face in "Tahoma" "Tahoma Bold" "MS Shell Dlg" "MS Shell Dlg 2"; do
  wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
    /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f </dev/null >/dev/null 2>&1
done
if [ -n "$dpi" ]; then
  # Wine 8 reads the DPI from here when a program starts.
  wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
fi
wineserver -w
touch "$stamp"
