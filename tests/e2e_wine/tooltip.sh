#!/usr/bin/env bash
# A field's tooltip is the platform's: resting the pointer on BRIGHT (field 2010, aimed with
# the field's real rectangle) shows "0x28 = Decoder Brightness", and it goes again by itself
# a second later. Enter runs Write All with the typed text not committed (the watched
# register HSCALE_LO, 0x024, moves by itself, so the bulk write's store to it shows), and
# Escape leaves the dialog open.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_start_watch "$page" 0x024
e2e_open_dialog --device "$page"

read -r _ left top width height < <(e2e_probe rects "$E2E_TITLE" | awk -F '\t' '$1 == 2010')
[[ -n ${height:-} ]] || e2e_fail "no rectangle for field 2010"
xdotool mousemove $((left + width / 2)) $((top + height / 2))
tip_is() {
    [[ $(e2e_probe tooltip -) == "$1" ]]
}
e2e_wait "the tooltip of BRIGHT" tip_is "0x28 = Decoder Brightness"
e2e_wait "the tooltip to go by itself" tip_is ""

e2e_focus_control 2010
e2e_replace_text 5a
# Tabbing here committed the fields passed, each with a bulk write; count from now.
sleep 0.5
writes_before=$(e2e_watched_writes | wc -l)
more_writes() {
    (($(e2e_watched_writes | wc -l) > writes_before))
}
e2e_key Return
e2e_wait "Enter to run Write All" more_writes
e2e_key Escape
sleep 0.5
e2e_alive "$E2E_TOOL_PID" || e2e_fail "Enter or Escape ended the tool"
e2e_expect_page "$page" initial 0x024
# Leaving the field commits what was typed.
e2e_key Tab
e2e_wait "BRIGHT to reach the register" e2e_register_is "$page" 0x028 0x5a
e2e_log "ok"
