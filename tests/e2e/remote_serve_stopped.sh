#!/usr/bin/env bash
# A bench that stops answering without closing the link (serve stopped with SIGSTOP, as a
# frozen bench or a pulled cable looks from here), only under remote_layer.sh. A value typed
# meanwhile is sent and the dialog goes on answering keys, still connected; SIGCONT brings
# the store to the chip. Stopped again, a store is sent, then serve is killed: the link is
# lost, and Retry shows the chip without the store that was never confirmed.
source "$(dirname "$0")/e2e_lib.sh"
[[ -n ${E2E_REMOTE_HOST:-} ]] || e2e_fail "run under tests/e2e/remote_layer.sh"
e2e_begin

page=$E2E_DIR/page
e2e_start_chipsim "$page"
e2e_open_dialog --device "$page"
connected="$E2E_TITLE_LOCAL @ $E2E_REMOTE_HOST"
title_is() {
    [[ $(xdotool getwindowname "$E2E_WINDOW" 2>/dev/null || true) == "$1" ]]
}
e2e_wait "serve to start" test -s "$E2E_DIR/serve.pid"
serve=$(cat "$E2E_DIR/serve.pid")
continue_serve() {
    kill -CONT "$serve" 2>/dev/null || true
}
# A serve left stopped would outlive the test: it goes on before anything is torn down.
eval "e2e_cleanup_stopped() $(declare -f e2e_cleanup | tail -n +2)"
e2e_cleanup() {
    local status=$?
    continue_serve
    (exit "$status")
    e2e_cleanup_stopped
}

# BRIGHT gets 55 while serve is stopped: the store is on its way, the dialog answers.
kill -STOP "$serve"
e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010
e2e_replace_text 55
e2e_focus_control 2011
# Well within the reply timeout (10 s), after which the link would count as lost.
text=$(e2e_field_text)
e2e_register_is "$page" 0x028 0x80 || e2e_fail "the chip changed while serve was stopped"
title_is "$connected" || e2e_fail "the dialog did not go on while serve was stopped"
e2e_window_gone '^Vardex Remote Chip$' || e2e_fail "a box came up while serve was stopped"
continue_serve
e2e_wait "the store to reach the chip" e2e_register_is "$page" 0x028 0x55
sleep 0.5
title_is "$connected" || e2e_fail "the link was lost after serve went on"

# Stopped again: BRIGHT gets 66, then serve is killed before it could confirm it.
kill -STOP "$serve"
e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010
e2e_replace_text 66
e2e_focus_control 2011
text=$(e2e_field_text)
kill -KILL "$serve"
e2e_wait "the caption to say disconnected" title_is "$connected (disconnected)"
box=$(e2e_find_window 'Vardex Remote Chip')
e2e_activate "$box"
e2e_key Return  # Retry, the default
e2e_wait "the box to close" e2e_window_gone_id "$box"
e2e_wait "the caption to name the host alone" title_is "$connected"
# The store never confirmed was not made, and is not made by connecting again.
e2e_register_is "$page" 0x028 0x55 || e2e_fail "the unconfirmed store reached the chip"
e2e_activate "$E2E_WINDOW"
e2e_focus_control 2010
text=$(e2e_field_text)
[[ $text == 55 ]] || e2e_fail "BRIGHT shows $text after Retry, not the chip's 55"
e2e_log "ok"
