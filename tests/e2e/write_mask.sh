#!/usr/bin/env bash
# Write MASK asks first: the "Watch Out!" box appears, No is its default, and No writes
# nothing. Yes, for contrast, stores the interrupt mask (0x104) once and nothing else. The
# mask register keeps moving by itself (e2e-register-watch), so a store of the value the
# field shows is seen as a write.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_start_watch "$page" 0x104
e2e_open_dialog --device "$page"
e2e_focus_control 1402

# ask_and_answer KEY: presses Write MASK, answers the box with KEY and waits until the box
# has gone and the dialog has the focus again.
ask_and_answer() {
    e2e_key space
    local box
    box=$(e2e_find_window 'Watch Out!')
    e2e_activate "$box"
    e2e_key "$1"
    e2e_wait "the Watch Out! box to close" e2e_window_gone '^Watch Out!$'
    e2e_activate "$E2E_WINDOW"
}

ask_and_answer Return
# The store, if any, follows the answer at once; give the watch time to see it.
sleep 0.5
writes=$(e2e_watched_writes)
[[ -z $writes ]] || e2e_fail "No wrote the interrupt mask: $(tr '\n' ';' <<<"$writes")"
e2e_expect_page "$page" initial 0x104
e2e_alive "$E2E_TOOL_PID" || e2e_fail "the tool ended after the answer No"

ask_and_answer y
e2e_wait "Yes to store the interrupt mask" grep -q '^write 0x104 ' "$E2E_DIR/watch.log"
sleep 0.5
[[ $(e2e_watched_writes | wc -l) == 1 ]] ||
    e2e_fail "Yes stored more than once: $(e2e_watched_writes | tr '\n' ';')"
e2e_expect_page "$page" initial 0x104
e2e_log "ok"
