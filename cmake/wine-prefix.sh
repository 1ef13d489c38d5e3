#!/bin/sh
# Makes the one Wine prefix of a build tree that every test run copies: 32-bit, quiet, with
# the dialog fonts in C:\windows\Fonts. Making a prefix takes up to half a minute, so it is
# done once, under a lock, and marked ready only when complete.
# Usage: wine-prefix.sh STATE_DIR
set -eu
mkdir -p "$1"
state=$(cd "$1" && pwd)

export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# A wineserver started here must not hold a display that later runs would wait on.
unset DISPLAY WAYLAND_DISPLAY

exec 9>"$state/prefix.lock"
flock 9
[ -e "$state/prefix/.vardex-ready" ] && exit 0

rm -rf "$state/prefix" "$state/prefix.new" "$state/home"
mkdir -p "$state/home"
export WINEPREFIX="$state/prefix.new" HOME="$state/home"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w

fonts=/usr/share/wine/fonts
# MS Sans Serif is the About box's face.
for font in small_fonts.ttf smalle.fon marlett.ttf ms_sans_serif.ttf sserife.fon; do
    if [ -e "$fonts/$font" ]; then
        cp "$fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
done

# Nothing may stay behind that a copy would share with its original.
rm -f "$WINEPREFIX/wineserver"
touch "$WINEPREFIX/.vardex-ready"
mv "$WINEPREFIX" "$state/prefix"
