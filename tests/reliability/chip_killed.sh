#!/usr/bin/env bash
# The simulated chip dies (SIGKILL, as a crash would end it) under the running tool: the tool
# neither crashes nor hangs, keeps refreshing, and an edit still reaches the page it mapped
# and is read back from it. Ways: "device" (the chip on a page file given with --device) and
# "simulate" (the chip the tool started itself with --simulate). A third, "truncated": the
# page file given with --device is cut to nothing under the dialog, so that the next refresh
# would die of a bus error; the tool says which register window went away in a box instead,
# and ends with the status of a missing register window once the box is answered.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

way=${E2E_ARGS[0]:-device}
page=
if [[ $way == truncated ]]; then
    e2e_new_page
    e2e_open_dialog --device "$page"
    truncate -s 0 "$page"
    box=$(e2e_find_window 'Register Window Lost')
    e2e_activate "$box"
    e2e_key Return
    e2e_wait_exit "$E2E_TOOL_PID"
    [[ $E2E_STATUS == 1 ]] || e2e_fail "exit status $E2E_STATUS after the window went away, expected 1"
    [[ ! -s $page ]] || e2e_fail "the truncated page file was written again"
    e2e_log "ok"
    exit 0
fi
case $way in
    device)
        page=$E2E_DIR/page
        e2e_start_chipsim "$page"
        chip=$E2E_LAST_PID
        e2e_open_dialog --device "$page"
        ;;
    simulate)
        e2e_open_dialog --simulate
        chip=$(pgrep -P "$E2E_TOOL_PID" -x vardex-chipsim || true)
        [[ -n $chip ]] || e2e_fail "no vardex-chipsim runs under the tool"
        ;;
    *)
        e2e_fail "unknown way $way"
        ;;
esac

# Gone, or a zombie its parent has not reaped yet.
chip_dead() {
    [[ ! -e /proc/$1 ]] || [[ $(ps -o stat= -p "$1" 2>/dev/null || true) == Z* ]]
}

kill -KILL "$chip"
e2e_wait "the chip to die" chip_dead "$chip"
# A few refresh ticks on a page that no one animates any more.
sleep 1
e2e_alive "$E2E_TOOL_PID" || e2e_fail "the tool ended when the chip died"
e2e_window_gone "^$E2E_TITLE\$" && e2e_fail "the register dialog went away with the chip"

e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010  # BRIGHT
e2e_replace_text 5a
e2e_key Tab
E2E_FOCUS=$((E2E_FOCUS + 1))
if [[ -n $page ]]; then
    e2e_wait "BRIGHT to reach the page" e2e_register_is "$page" 0x028 0x5a
fi
# Back on the field after more ticks: the refresh read the value back from the page.
sleep 0.6
e2e_focus_control 2010
shown=$(e2e_field_text)
[[ $shown == 5a ]] || e2e_fail "BRIGHT shows \"$shown\" after the chip died, expected 5a"

e2e_key alt+F4
e2e_wait_exit "$E2E_TOOL_PID"
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS after closing the dialog, expected 0"
e2e_log "ok"
