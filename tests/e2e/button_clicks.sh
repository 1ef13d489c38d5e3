#!/usr/bin/env bash
# The write buttons and the check box under a real mouse. A right or middle click on them
# leaves the focus, and the text typed into BRIGHT (field 2010, offset 0x028), where it is:
# nothing is written, and leaving BRIGHT afterwards commits the typing. A slow left click on
# Write All with Write on Entry off writes what was typed, however many refresh ticks the
# button is held down for.
# shellcheck disable=SC2034 # arrays are handed to the harness by name
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin
e2e_new_page
e2e_open_dialog --device "$page"

# Centres of the controls in dialog units: Write All, Write MASK, Write on Entry.
declare -A unit_x=([1401]=42 [1402]=50 [1001]=116)
declare -A unit_y=([1401]=399 [1402]=231 [1001]=401)

# mouse_to ID: puts the pointer on control ID.
mouse_to() {
    local geometry width height
    geometry=$(xdotool getwindowgeometry "$E2E_WINDOW" | sed -n 's/.*Geometry: //p')
    width=${geometry%x*}
    height=${geometry#*x}
    # The dialog is 178 by 413 dialog units; its client area scales with the font.
    xdotool mousemove --window "$E2E_WINDOW" $((unit_x[$1] * width / 178)) \
        $((unit_y[$1] * height / 413))
}

e2e_focus_control 2010
e2e_replace_text 5a
for id in 1401 1402 1001; do
    for button in 3 2; do
        mouse_to "$id"
        xdotool click "$button"
        sleep 0.2
    done
done
sleep 0.3
e2e_expect_page "$page" initial
[[ -z $(xdotool search --onlyvisible --name '^Watch Out!$' 2>/dev/null || true) ]] ||
    e2e_fail "a click other than the left one asked to write the interrupt mask"

# Still in BRIGHT with the typing, and Write on Entry still on: leaving it writes.
e2e_focus_control 2012
e2e_wait "BRIGHT to reach the register" e2e_register_is "$page" 0x028 0x5a
e2e_expect_page_changed "$page" initial "0x028=0x5a"

# Write on Entry off, then a click on Write All held down over several ticks.
e2e_focus_control 1001
e2e_key space
e2e_focus_control 2010
e2e_replace_text 6b
mouse_to 1401
xdotool mousedown 1
sleep 0.8
e2e_register_is "$page" 0x028 0x5a || e2e_fail "BRIGHT was written before the button was released"
xdotool mouseup 1
e2e_wait "the typed BRIGHT to be written by the click" e2e_register_is "$page" 0x028 0x6b
e2e_expect_page_changed "$page" initial "0x028=0x6b"
e2e_log "ok"
