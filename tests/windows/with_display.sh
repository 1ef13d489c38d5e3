#!/usr/bin/env bash
# Runs a command with a private Xvfb display, for Windows programs under Wine that make real
# windows. Without Xvfb the test is skipped.
# Usage: with_display.sh COMMAND [ARGS...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "skipped: no Xvfb to show the windows on"
    exit 77
fi

folder=$(mktemp -d)
xvfb=
cleanup() {
    if [[ -n "$xvfb" ]]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

# The server writes its display number to the descriptor once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/display" \
    2>"$folder/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    grep -q '[0-9]' "$folder/display" 2>/dev/null && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$folder/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
grep -q '[0-9]' "$folder/display" || { echo "Xvfb chose no display" >&2; exit 1; }
export DISPLAY=:$(tr -d '[:space:]' <"$folder/display")
unset WAYLAND_DISPLAY

status=0
"$@" || status=$?
exit "$status"
