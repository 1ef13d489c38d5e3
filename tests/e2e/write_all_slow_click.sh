#!/usr/bin/env bash
# With Write on Entry off, a value typed into a field reaches the chip when Write All is
# clicked, however long the mouse button is held. Pressing the button takes the focus and
# commits the field; a refresh tick before the release must not put the chip's old value
# back into the shadow table, or the click writes the old value and the typing is lost.
# shellcheck disable=SC2034 # arrays are handed to the harness by name
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

page=$E2E_DIR/page
declare -a initial=()
e2e_page_values initial
e2e_write_page "$page" initial
e2e_open_dialog --device "$page"

e2e_focus_control 1001  # Write on Entry: off
e2e_key space
e2e_focus_control 2010  # BRIGHT, 0x028
e2e_replace_text 5b

geometry=$(xdotool getwindowgeometry "$E2E_WINDOW" | sed -n 's/.*Geometry: //p')
width=${geometry%x*}
height=${geometry#*x}
# The middle of Write All (15, 392, 55, 14 in dialog units); held for over two ticks.
xdotool mousemove --window "$E2E_WINDOW" $((42 * width / 178)) $((399 * height / 413)) mousedown 1
sleep 0.6
xdotool mouseup 1
e2e_wait "the typed BRIGHT to reach the register" e2e_register_is "$page" 0x028 0x5b
e2e_log "ok"
