#!/usr/bin/env bash
# A remote chip whose link breaks while the dialog runs (only under remote_layer.sh): serve
# killed on the bench, then the ssh child killed here. Each time the fields keep their
# values, the caption says "(disconnected)" and a box names the host; Retry brings the chip
# back with its current values, Cancel stays disconnected and refuses writes with a message
# until Reconnect in the system menu.
source "$(dirname "$0")/e2e_lib.sh"
[[ -n ${E2E_REMOTE_HOST:-} ]] || e2e_fail "run under tests/e2e/remote_layer.sh"
e2e_begin

e2e_need pgrep
page=$E2E_DIR/page
e2e_start_chipsim "$page"
e2e_open_dialog --device "$page"
connected="$E2E_TITLE_LOCAL @ $E2E_REMOTE_HOST"
disconnected="$connected (disconnected)"
title_is() {
    [[ $(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null || true) == "$1" ]]
}
# BRIGHT's text into BRIGHT; the focus then leaves the field, which the refresh skips while
# it has the focus.
read_bright() {
    e2e_activate "$E2E_WINDOW"
    e2e_focus_control 2010
    BRIGHT=$(e2e_field_text)
    e2e_focus_control 2011
}
bright_is() {
    read_bright
    [[ $BRIGHT == "$1" ]]
}
e2e_wait "serve to start" test -s "$E2E_DIR/serve.pid"
bright_is 80 || e2e_fail "BRIGHT shows $BRIGHT before the link breaks"

# serve dies on the bench.
kill -KILL "$(cat "$E2E_DIR/serve.pid")"
e2e_wait "the caption to say disconnected" title_is "$disconnected"
box=$(e2e_find_window 'Vardex Remote Chip')
"$E2E_REGS" --device "$page" write BRIGHT 33 >/dev/null
e2e_activate "$box"
e2e_key Return  # Retry, the default
e2e_wait "the box to close" e2e_window_gone_id "$box"
e2e_wait "the caption to name the host alone" title_is "$connected"
e2e_wait "BRIGHT to show the chip's new value" bright_is 33

# The ssh child dies here. Under local_ssh.sh serve is its child in the same group.
child=$(pgrep -P "$E2E_TOOL_PID" | head -n 1)
[[ -n $child ]] || e2e_fail "vardex-regtool has no ssh child"
if [[ $E2E_REMOTE == ssh ]]; then
    kill -KILL "$child"
else
    kill -KILL -- "-$child"
fi
e2e_wait "the caption to say disconnected" title_is "$disconnected"
box=$(e2e_find_window 'Vardex Remote Chip')
e2e_activate "$box"
e2e_key Escape  # Cancel
e2e_wait "the box to close" e2e_window_gone_id "$box"
sleep 0.6
title_is "$disconnected" || e2e_fail "Cancel did not stay disconnected"

# A write while disconnected is refused, and said so.
e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010
e2e_replace_text 44
e2e_key Tab
box=$(e2e_find_window 'Vardex Remote Chip')
e2e_activate "$box"
e2e_key Return
e2e_wait "the box to close" e2e_window_gone_id "$box"
E2E_FOCUS=$((E2E_FOCUS + 1))  # the Tab that left BRIGHT
e2e_register_is "$page" 0x028 0x33 || e2e_fail "a write reached the chip while disconnected"

# Reconnect from the system menu; the chip is read again and BRIGHT shows what it holds.
e2e_activate "$E2E_WINDOW"
e2e_context_menu
e2e_key r
e2e_wait "the caption to name the host alone" title_is "$connected"
e2e_wait "BRIGHT to show the chip's value" bright_is 33
e2e_register_is "$page" 0x028 0x33 ||
    e2e_fail "the value refused while disconnected reached the chip after Reconnect"
e2e_log "ok"
