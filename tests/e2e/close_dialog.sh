#!/usr/bin/env bash
# Closing the register dialog ends the program with status 0; Escape before it does not
# close. Ways: "alt_f4" (the window manager's close, which reaches the dialog as a close
# request like the close box) and "menu" (the Close item of the system-menu stand-in).
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

e2e_key Escape
sleep 0.5
e2e_alive "$E2E_TOOL_PID" || e2e_fail "Escape ended the tool"
e2e_find_window "$E2E_TITLE" >/dev/null

way=${E2E_ARGS[0]:-alt_f4}
case $way in
    alt_f4)
        e2e_key alt+F4
        ;;
    menu)
        e2e_context_menu
        e2e_key c
        ;;
    *)
        e2e_fail "unknown way $way"
        ;;
esac

e2e_wait_exit "$E2E_TOOL_PID"
[[ $E2E_STATUS == 0 ]] || e2e_fail "exit status $E2E_STATUS after closing the dialog, expected 0"
e2e_log "ok"
