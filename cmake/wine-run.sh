#!/bin/sh
# Runs one Windows program under Wine on a private copy of the build tree's prepared prefix,
# so that parallel tests share no wineserver and leave nothing behind.
# Usage: wine-run.sh STATE_DIR PROGRAM [ARGS...]
set -eu
mkdir -p "$1"
state=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)

export WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# Normally the CTest fixture has prepared it already; a program run by hand prepares it here.
[ -e "$state/prefix/.vardex-ready" ] || "$here/wine-prefix.sh" "$state"

mkdir -p "$state/runs"
run=$(mktemp -d "$state/runs/run.XXXXXX")
cleanup() {
    WINEPREFIX="$run/prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$run/prefix" wineserver -w 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Hard links make the 590 MB prefix cost nothing; the registry files are written at the end
# of every run, so each run gets real copies of those.
cp -al "$state/prefix" "$run/prefix"
for reg in system.reg user.reg userdef.reg; do
    rm -f "$run/prefix/$reg"
    cp "$state/prefix/$reg" "$run/prefix/$reg"
done
mkdir "$run/home"
export WINEPREFIX="$run/prefix" HOME="$run/home"

status=0
wine "$@" || status=$?
exit "$status"
