#!/usr/bin/env bash
# What the Windows dialog costs while it sits there, under Wine: the CPU share of the tool's
# process, of the rest of its Wine (wineserver and the services Wine starts), of the X
# server, and of the Linux simulator it shares a page file with, over an idle interval. A Wine
# figure, not a Windows one: Wine turns every window call into X11 and wineserver traffic.
#
# Runs through the end-to-end harness and its Wine layer (own Xvfb, openbox, a copy of the
# windows tree's prepared prefix); the wine_prefix test of that tree makes the prefix.
#
# Usage: bench/idle_cpu_wine.sh [--seconds N] [--rate FIELDS] [BUILD_DIR]
#   BUILD_DIR   the windows build tree (default: build/windows)
#   --seconds   length of the measured interval (default: 30)
#   --rate      the simulator's field rate; 0 freezes it (default: its own, 60)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
seconds=30
rate=
build_dir=$source_dir/build/windows
while (($#)); do
    case $1 in
    --seconds) seconds=${2:?}; shift 2 ;;
    --rate) rate=${2:?}; shift 2 ;;
    -h | --help) sed -n '10,13s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    *) build_dir=$1; shift ;;
    esac
done
build_dir=$(cd "$build_dir" && pwd)

export E2E_PLATFORM=$source_dir/tests/e2e_wine/wine_layer.sh
export E2E_WINE_STATE=$build_dir/wine
export E2E_PROBE=$build_dir/bin/dialog_probe.exe
export E2E_DEADLINE=$((seconds + 120))
set -- "$build_dir/bin/vardex-regtool.exe" "$build_dir/host/bin/vardex-chipsim" \
    "$build_dir/host/bin/e2e-register-watch"
# shellcheck source=../tests/e2e/e2e_lib.sh
source "$source_dir/tests/e2e/e2e_lib.sh"
E2E_NAME=idle_cpu_wine
e2e_begin

page=$E2E_DIR/page
# --trace says "ready" once the page is powered on; an idle tool makes it print nothing else.
e2e_spawn chipsim "$E2E_CHIPSIM" --trace ${rate:+--rate "$rate"} "$page"
chipsim=$E2E_LAST_PID
e2e_wait "the simulator to power on" grep -qx ready "$E2E_DIR/chipsim.log"
e2e_open_dialog --device "$page"
# The focus moves off the fields to the check box, so no caret blinks in the figure.
e2e_focus_control 1001
sleep 3

# Processes of this run's Wine: those whose environment names its prefix.
wine_pids() {
    local pid
    for pid in $(pgrep -u "$(id -u)" . || true); do
        if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            printf '%s\n' "$pid"
        fi
    done
}
# ticks PID...: utime + stime of the processes, in clock ticks.
ticks() {
    local pid total=0 fields
    for pid in "$@"; do
        fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        read -r -a stat <<<"$fields"
        total=$((total + stat[11] + stat[12]))
    done
    printf '%s\n' "$total"
}

tool=$E2E_TOOL_PID
mapfile -t others < <(wine_pids | grep -vx "$tool")
xvfb=${E2E_PIDS[0]}
before=("$(ticks "$tool")" "$(ticks "${others[@]}")" "$(ticks "$xvfb")" "$(ticks "$chipsim")")
start=$(date +%s.%N)
sleep "$seconds"
after=("$(ticks "$tool")" "$(ticks "${others[@]}")" "$(ticks "$xvfb")" "$(ticks "$chipsim")")
end=$(date +%s.%N)

hz=$(getconf CLK_TCK)
share() {
    awk -v t="$1" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN { printf "%.3f %%", 100 * t / hz / (e - s) }'
}
printf 'interval: %.1f s, simulator rate: %s\n' "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    "${rate:-default}"
printf 'tool (vardex-regtool.exe):        %s\n' "$(share $((after[0] - before[0])))"
printf 'rest of Wine (%d processes):       %s\n' "${#others[@]}" "$(share $((after[1] - before[1])))"
printf 'X server:                         %s\n' "$(share $((after[2] - before[2])))"
printf 'simulator (Linux vardex-chipsim): %s\n' "$(share $((after[3] - before[3])))"
printf 'tool peak resident memory:        %s\n' "$(awk '/VmHWM/ { print $2, $3 }' "/proc/$tool/status")"
