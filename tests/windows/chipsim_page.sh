#!/usr/bin/env bash
# Runs a Windows test program under Wine against the page of a vardex-chipsim started here,
# on the Linux side. The simulator comes from the Linux build; without it the test is skipped.
# Usage: chipsim_page.sh CHIPSIM WINE_RUN STATE_DIR PROGRAM
set -euo pipefail
chipsim=$1 wine_run=$2 state=$3 program=$4

if [[ ! -x "$chipsim" ]]; then
    echo "skipped: no Linux vardex-chipsim at $chipsim (build the dev preset first)"
    exit 77
fi

folder=$(mktemp -d)
sim=
cleanup() {
    if [[ -n "$sim" ]]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

page="$folder/page.bin"
"$chipsim" --trace "$page" >"$folder/trace" &
sim=$!
for _ in $(seq 100); do
    grep -qx ready "$folder/trace" 2>/dev/null && break
    sleep 0.1
done
grep -qx ready "$folder/trace" || { echo "vardex-chipsim did not start"; exit 1; }

# Wine shows the host's root as drive Z:.
VARDEX_CHIPSIM_PAGE="Z:${page//\//\\}" "$wine_run" "$state" "$program"

# The simulator saw the Windows program's store.
grep -q '^write 0x028 0x00000080 -> 0x00000040$' "$folder/trace" || {
    echo "vardex-chipsim noticed no store of 0x40 to 0x028:"
    cat "$folder/trace"
    exit 1
}
