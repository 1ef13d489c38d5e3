#!/usr/bin/env bash
# What ./run.sh starts: vardex-regtool --simulate runs the simulated chip itself and shows its
# live registers. Capture switched on through the CAP_CTL field makes the chip's field
# counter count, and the refresh shows it; closing the dialog ends the tool with status 0
# and the simulated chip with it.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

# The tool looks for vardex-chipsim beside itself.
e2e_open_dialog --simulate
chip=$(pgrep -P "$E2E_TOOL_PID" -x vardex-chipsim || true)
[[ -n $chip ]] || e2e_fail "no vardex-chipsim runs under the tool"

e2e_focus_control 2040  # CAP_CTL
e2e_replace_text 03
e2e_focus_control 2058  # FCNTR, the field counter: its text is the last refresh's
first=$(e2e_field_text)
# The refresh leaves the focused field alone, so the focus goes away and back until it shows
# a new count.
counter_moved() {
    e2e_focus_control 1401
    e2e_focus_control 2058
    local now
    now=$(e2e_field_text) || exit 1
    [[ $now != "$first" ]]
}
e2e_wait "the field counter to move on from $first" counter_moved

e2e_key alt+F4
e2e_wait_exit "$E2E_TOOL_PID"
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS after closing the dialog, expected 0"
e2e_wait "the simulated chip to stop with the tool" e2e_process_gone "$chip"
e2e_log "ok"
