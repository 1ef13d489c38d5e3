#!/usr/bin/env bash
# The dialog manager's keyboard focus: field 2000 has it at start, and Tab walks every field,
# both buttons and the check box in the template's order, then wraps to field 2000. The focus
# is read from outside (the dialog's GUI thread), not inferred from field texts.
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

e2e_new_page
e2e_open_dialog --device "$page"

# The probe costs a Wine start, so each wait is bounded by time, not by a count of tries.
e2e_focus_is() {
    [[ $(e2e_focused_control) == "$1" ]]
}

e2e_wait "field 2000 to have the focus at start" e2e_focus_is 2000
for ((i = 1; i <= ${#E2E_TAB_ORDER[@]}; i++)); do
    want=${E2E_TAB_ORDER[i % ${#E2E_TAB_ORDER[@]}]}
    e2e_key Tab
    e2e_wait "Tab number $i to move the focus to $want" e2e_focus_is "$want"
done
# Walking the fields committed each of them with its own text: the chip is unchanged.
e2e_expect_page "$page" initial
e2e_log "ok"
