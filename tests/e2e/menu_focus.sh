#!/usr/bin/env bash
# A field is left when another window takes the focus, not when the system-menu stand-in
# pops up over it: text typed into BRIGHT stays out of the chip while the menu is open and
# after it closes, and reaches the chip when the About box opens. The About box closes with
# Return and leaves the dialog running.
# shellcheck disable=SC2034 # arrays are handed to the harness by name
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

e2e_focus_control 2010  # BRIGHT, 0x028
e2e_replace_text 5a
e2e_key Menu
sleep 0.5
e2e_expect_page "$page" initial
e2e_key Escape
sleep 0.5
e2e_expect_page "$page" initial

e2e_key Menu
e2e_key a
about=$(e2e_find_window 'About Vardex/Vorlan Register Tool')
e2e_wait "BRIGHT to reach the register" e2e_register_is "$page" 0x028 0x5a
e2e_expect_page_changed "$page" initial "0x028=0x5a"

e2e_activate "$about"
e2e_key Return
e2e_wait "the About box to close" e2e_window_gone_id "$about"
e2e_alive "$E2E_TOOL_PID" || e2e_fail "closing the About box ended the tool"
e2e_activate "$E2E_WINDOW"
text=$(e2e_field_text)
[[ $text == 5a ]] || e2e_fail "BRIGHT shows \"$text\" after the About box, expected 5a"
e2e_log "ok"
